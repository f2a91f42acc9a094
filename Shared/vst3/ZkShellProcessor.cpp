/*
 * Hosts one engine behind JUCE's processor interface, moving settings, song position, MIDI and
 * audio into it and levels back out. The constructor fixes the order of the settings, and an index
 * into that list means the same setting in paramValues, settingsArray and the engine's calls.
 * prepareToPlay readies the engine, the fade and the dry path before the first block. processBlock
 * then works in place on the host's buffer, so what it needs from the input is copied before the
 * engine runs. A timer lets the engine update outside the audio callback and passes latency
 * changes to the host. The threads meet in relaxed atomics.
 */
#include "ZkShellProcessor.h"

#include "ZkBlockOps.h"
#include "ZkEmbeddedWindows.h"
#include "ZkShellEditor.h"

#include <algorithm>
#include <cmath>

namespace zk
{

namespace
{

bool isFinite(float x) noexcept
{
    return std::isfinite(x);
}
} // namespace

// Static and fed from the argument because it runs while the base class is being built, before the
// description member exists. The side-chain is added after the main input, which makes it input
// bus 1, the index the layout code asks for; it starts disabled. A synth returns before that step
// and has no input bus.
juce::AudioProcessor::BusesProperties ShellProcessor::makeBuses(const ShellDescription& d)
{
    BusesProperties buses;
    if (d.isMidiEffect) return buses;
    if (d.isSynth) return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
    buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true)
                .withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (d.sidechain) buses = buses.withInput("Sidechain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

ShellProcessor::ShellProcessor(const ShellDescription& edition)
    : juce::AudioProcessor(makeBuses(edition)), description(edition),
      parameterTree(*this, nullptr, "ZKPLUGIN", makeParameters(edition)),
      settingsArray(edition.settings.size(), 0.0f)
{
    // Keeps pointers to the parameters' raw atomics so that a block reads them without looking up
    // ids.
    for (const auto& spec : description.settings)
        paramValues.push_back(parameterTree.getRawParameterValue(spec.id));
    // Stays null when the id names no parameter or one that is not a bool; getBypassParameter then
    // reports null to the host.
    bypassParameter =
        dynamic_cast<juce::AudioParameterBool*>(parameterTree.getParameter(description.bypassId));
    bypassIndex = settingIndexOf(description.bypassId);
    jassert(description.makeEngine);
    engine = description.makeEngine();
    // Called by hand because a virtual call made while the base class was being built could not
    // reach this override; without it the counts would stay 0 until the next layout change.
    processorLayoutsChanged();
    startTimer(50);
}

void ShellProcessor::processorLayoutsChanged()
{
    const auto byte = [](int count) { return (uint8_t)juce::jlimit(0, 255, count); };
    Layout l;
    if (const auto* out = getBus(false, 0)) l.mainOuts = byte(out->getNumberOfChannels());
    if (const auto* in = getBus(true, 0)) l.mainIns = byte(in->getNumberOfChannels());
    // Example: stereo main input plus stereo side-chain gives sideChannels 2 and sideFirst 2. A
    // disabled side bus has 0 channels, which processBlock takes as no side-chain.
    if (getBusCount(true) > 1)
    {
        l.sideChannels = byte(getBus(true, 1)->getNumberOfChannels());
        l.sideFirst = byte(getChannelIndexInProcessBlockBuffer(true, 1, 0));
    }
    l.totalIns = byte(getTotalNumInputChannels());
    l.totalOuts = byte(getTotalNumOutputChannels());
    // One store of the whole struct, so a block running meanwhile sees the old counts or the new
    // ones, not a mixture.
    layout.store(l, std::memory_order_relaxed);
}

ShellProcessor::~ShellProcessor()
{
    // The timer base is destroyed after the members, so it is stopped here, before the engine its
    // callback uses goes away.
    stopTimer();
    sideBuffer.setSize(0, 0);
}

const juce::String ShellProcessor::getName() const
{
    // the edition's, from its block in CMakeLists.txt
    return description.name.isNotEmpty() ? description.name : juce::String(JucePlugin_Name);
}

bool ShellProcessor::acceptsMidi() const
{
    return description.wantsMidi || description.isSynth || description.isMidiEffect;
}

bool ShellProcessor::producesMidi() const
{
    return description.isMidiEffect;
}

bool ShellProcessor::isMidiEffect() const
{
    return description.isMidiEffect;
}

juce::AudioProcessorParameter* ShellProcessor::getBypassParameter() const
{
    return bypassParameter;
}

int ShellProcessor::settingIndexOf(const juce::String& id) const
{
    return zk::settingIndexOf(description.settings, id);
}

// destination needs room for paramValues.size() floats. Each value is read atomically but the set
// is not, so a preset change under way may be seen half applied.
void ShellProcessor::snapshotSettings(float* destination) const
{
    for (size_t i = 0; i < paramValues.size(); ++i)
        destination[i] = paramValues[i]->load(std::memory_order_relaxed);
}

// Judges the copy in settingsArray, so readSettings must have run first. False when there is no
// bypass setting or the engine handles bypass itself, which keeps the fade at 0.
bool ShellProcessor::shellBypassed() const noexcept
{
    return bypassIndex >= 0 && settingsArray[(size_t)bypassIndex] > 0.5f && !description.bypassInEngine;
}

void ShellProcessor::readSettings() noexcept
{
    if (settingsSource != nullptr)
        std::copy_n(settingsSource, settingsArray.size(), settingsArray.data());
    else
        snapshotSettings(settingsArray.data());
}

void ShellProcessor::setUiText(const juce::String& text)
{
    const juce::ScopedLock lock(uiLock);
    uiText = text.substring(0, uiTextLimit);
}

juce::String ShellProcessor::getUiText() const
{
    const juce::ScopedLock lock(uiLock);
    return uiText;
}

double ShellProcessor::getTailLengthSeconds() const
{
    // A local array, because settingsArray is rewritten by the audio thread. The values come from
    // the parameters even while a settings source is set.
    std::vector<float> values(paramValues.size());
    snapshotSettings(values.data());
    return engine->tailSeconds(values.data());
}

void ShellProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    readSettings();
    engine->prepare(sampleRate, maximumExpectedSamplesPerBlock,
                    description.isMidiEffect ? 0 : getTotalNumOutputChannels());
    // The latency depends on the settings, hence readSettings at the top; the dry path below is
    // sized from the engine's latency after this call.
    const int latencyInSamples = engine->computeLatency(settingsArray.data());
    if (latencyInSamples != getLatencySamples()) setLatencySamples(latencyInSamples);

    const int blockSize = juce::jmax(1, maximumExpectedSamplesPerBlock);
    sideBuffer.setSize(2, blockSize, false, false, true);

    // starts where the block's target is (no fade at start); an engine that bypasses itself
    // keeps the shell's crossfade at 0 from the first block on
    bypassFade = shellBypassed() ? 1.0f : 0.0f;
    // Fade step per sample for a 20 ms crossfade: at 48000 Hz it is 1/960, so a full fade takes
    // 960 samples.
    bypassStep = (float)(1.0 / (sampleRate * 0.02));

    // the dry path is delayed by the latency the engine reported at this prepare
    const int latency = juce::jmax(0, engine->latency());
    dryPath.prepare(latency, blockSize);
    dryPath.setLatency(latency);

    prepared = true;
}

HostInfo ShellProcessor::hostInfoFrom(juce::AudioPlayHead* playHead)
{
    // Without a play head or a position the HostInfo defaults are returned. The fallback numbers
    // passed below are ignored, since their has-flags are false.
    if (playHead == nullptr) return {};
    const auto position = playHead->getPosition();
    if (!position.hasValue()) return {};
    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();
    const auto metre = position->getTimeSignature();
    return hostInfoOf(bpm.hasValue(), bpm.orFallback(0.0), position->getIsPlaying(), ppq.hasValue(),
                      ppq.orFallback(0.0), metre.hasValue(), metre.hasValue() ? metre->numerator : 0,
                      metre.hasValue() ? metre->denominator : 0);
}

HostInfo ShellProcessor::readHostInfo() noexcept
{
    const auto info = hostInfoSource != nullptr ? hostInfoSource->hostInfo() : hostInfoFrom(getPlayHead());
    // plain atomic stores: the editor only reads these, so nothing is lost without an exchange (a
    // locked read-modify-write costs the audio thread tens of cycles each, every block)
    hostBpm.store((float)info.bpm, std::memory_order_relaxed);
    hostPlaying.store(info.playing, std::memory_order_relaxed);
    hostPpq.store(info.ppq, std::memory_order_relaxed);
    hostHasPosition.store(info.hasPosition, std::memory_order_relaxed);
    return info;
}

void ShellProcessor::runMidi(juce::MidiBuffer& midi, int numSamples)
{
    readSettings();
    const auto info = readHostInfo();
    engine->handleMidi(midi, numSamples, settingsArray.data(), info);
}

void ShellProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    if (description.isMidiEffect)
    {
        buffer.clear();
        runMidi(midi, buffer.getNumSamples());
        for (const auto event : midi)
        {
            // Looks at the events left after the engine ran, for a note-on on any channel: 0x93 &
            // 0xF0 gives 0x90. A note-on with velocity 0 is a note-off in MIDI and does not light
            // the meter.
            const auto* bytes = event.data;
            if (event.numBytes >= 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0)
            {
                peak.store(1.0f);
                break;
            }
        }
        return;
    }
    if (description.wantsMidi) runMidi(midi, buffer.getNumSamples());
    if (description.isSynth)
    {
        // A synth has no input, so whatever the host left in the buffer must not reach the engine
        // as signal.
        buffer.clear();
        runMidi(midi, buffer.getNumSamples());
    }

    const int n = buffer.getNumSamples();
    const Layout bus = layout.load(std::memory_order_relaxed);
    const int main = juce::jmin(2, (int)bus.mainOuts, buffer.getNumChannels());
    const int ins = bus.mainIns;
    // Leaves after MIDI has been handled, so events in an empty block still reach the engine. It
    // also keeps main * n above 0 for the RMS division at the end.
    if (n == 0 || main == 0) return;

    // side-chain: the second input bus, when it has channels
    const float* sideLeft = nullptr;
    const float* sideRight = nullptr;
    if (description.sidechain && bus.sideChannels > 0)
    {
        const int count = bus.sideChannels;
        const int first = bus.sideFirst;
        if (first + count <= buffer.getNumChannels())
        {
            // The side-chain is copied out before the mono input is doubled below: with a mono
            // main input and stereo output its first channel is buffer channel 1, which that
            // doubling overwrites. A mono side-chain feeds both sides, as jmin(1, 0) picks the
            // same channel again.
            if (sideBuffer.getNumSamples() < n) sideBuffer.setSize(2, n, false, false, true);
            sideBuffer.copyFrom(0, 0, buffer, first, 0, n);
            sideBuffer.copyFrom(1, 0, buffer, first + juce::jmin(1, count - 1), 0, n);
            sideLeft = sideBuffer.getReadPointer(0);
            sideRight = sideBuffer.getReadPointer(1);
        }
    }

    if (ins == 1 && main == 2) buffer.copyFrom(1, 0, buffer, 0, 0, n);

    for (int c = juce::jmax(main, (int)bus.totalIns); c < (int)bus.totalOuts; ++c)
        if (c < buffer.getNumChannels()) buffer.clear(c, 0, n);

    readSettings();
    const auto info = readHostInfo();

    dryPath.reserve(n);

    // The shell's crossfade resting at "processed" (always, for an engine that bypasses itself):
    // the dry copy is not heard in this block, and without latency there is no ring to feed.
    const float target = shellBypassed() ? 1.0f : 0.0f;
    // Comparing with exactly 0 works because the fade down is clamped to 0.0f. With latency the
    // dry path is fed even at rest, so that a bypass switched on later finds the delayed input
    // already there.
    const bool atRest = bypassFade == 0.0f && target == 0.0f;
    if (!atRest || dryPath.latency() > 0)
        dryPath.pushDrySamples(buffer.getArrayOfReadPointers(), main, n,
                               [](float x) { return isFinite(x) ? x : 0.0f; });

    engine->setSidechain(sideLeft, sideRight);
    {
        // Wraps the host's channels without copying, so the engine overwrites the input; the dry
        // samples must be pushed before this.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), main, n);
        engine->process(view, settingsArray.data(), info);
    }

    // sanitising, the shell's bypass crossfade (engines that bypass themselves keep it at 0), meters
    float* out[2] = {buffer.getWritePointer(0), main > 1 ? buffer.getWritePointer(1) : nullptr};
    const auto sanitiseAndMeasure = [&](double& sum)
    {
        return main == 2 ? blockops::sanitiseTwo(out[0], out[1], n, sum)
                         : blockops::sanitiseAndMeasure(out[0], n, sum);
    };
    // an engine that vouches for its output has measured it already
    double sum = 0.0;
    float blockPeak = 0.0f;
    // The engine's own measurement is asked for only at rest, since a crossfade would change the
    // output after it. Otherwise sum is reset, as the refused call may have written to it.
    if (!(atRest && engine->measuredOutput(blockPeak, sum)))
    {
        sum = 0.0;
        blockPeak = sanitiseAndMeasure(sum);
    }
    // The engine's output was sanitised before this mix because a NaN stays a NaN even at weight 0
    // and would sound through a full bypass. Measuring again afterwards makes the meters show the
    // mixed signal.
    if (!atRest)
    {
        const float step = bypassStep;
        dryPath.mixWetSamples(out, main, n,
                              [&](int)
                              {
                                  // moves towards the target and rests there (a plain "else step
                                  // down" would make a fade that has arrived at 1 flicker by one
                                  // step every other sample)
                                  if (target > bypassFade)
                                      bypassFade = juce::jmin(1.0f, bypassFade + step);
                                  else if (target < bypassFade)
                                      bypassFade = juce::jmax(0.0f, bypassFade - step);
                                  return DryWetMix{1.0 - (double)bypassFade, 1.0, 1.0};
                              });
        sum = 0.0;
        blockPeak = sanitiseAndMeasure(sum);
    }
    // plain atomic stores, as for the song record: the editor's exchange of the peak against 0
    // may come between the read and the store either way (the older maximum then lasts one block
    // longer), and a locked read-modify-write would cost the audio thread tens of cycles each
    peak.store(juce::jmax(peak.load(std::memory_order_relaxed), blockPeak), std::memory_order_relaxed);
    // Mean over the samples of all main channels: a stereo block of 512 divides by 1024. Unlike
    // the peak, this replaces the previous block's value.
    rms.store((float)std::sqrt(sum / (main * n)), std::memory_order_relaxed);
}

void ShellProcessor::timerCallback()
{
    housekeeping();
}

void ShellProcessor::housekeeping()
{
    // The engine may not be updated before its first prepare.
    if (!prepared) return;
    std::vector<float> values(paramValues.size());
    snapshotSettings(values.data());
    engine->update(values.data());
    // Read after update, which may have changed it.
    const int latencyInSamples = engine->latency();
    if (latencyInSamples != getLatencySamples()) setLatencySamples(latencyInSamples);
}

bool ShellProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (description.isMidiEffect) return mainIn.size() == 0 && mainOut.size() == 0;
    const bool outOk = mainOut == mono || mainOut == stereo;
    if (description.isSynth) return outOk && mainIn.size() == 0;
    // Input and output must match, except that mono may feed stereo; stereo into mono is refused.
    // processBlock relies on this when it copies channel 0 to channel 1.
    if (!outOk || !(mainIn == mainOut || (mainIn == mono && mainOut == stereo))) return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet(true, 1);
        // An empty set is a side-chain the host has switched off and must be accepted, as that is
        // how the bus starts.
        return side.size() == 0 || side == mono || side == stereo;
    }
    return true;
}

juce::AudioProcessorEditor* ShellProcessor::createEditor()
{
    // Ownership passes to the caller, as JUCE expects of createEditor.
    auto* editor = new ShellEditor(*this);
    editorPlatform::keepEmbeddedWindowsInPlace(*editor);
    return editor;
}

} // namespace zk
