#include "Renderer.h"

#include "ZkShellProcessor.h"

#include <cmath>

// The edition's plug-in entry point, the same one the VST3, LV2 and standalone wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace render
{
namespace
{
/** A host transport that plays from the song's start at a fixed tempo in 4/4. */
class PlayHead : public juce::AudioPlayHead
{
public:
    PlayHead(double rate, double tempo) : sampleRate(rate), bpm(tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double seconds = (double)sample / sampleRate;
        const double ppq = seconds * bpm / 60.0;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setIsPlaying(true);
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(seconds);
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info.setBarCount((juce::int64)std::floor(ppq / 4.0));
        return info;
    }

    juce::int64 sample = 0; ///< the next block's first sample, counted from the song's start

private:
    double sampleRate, bpm;
};

constexpr double tailFadeSeconds = 0.05; ///< the fade at the end of the tail (or all of a shorter tail)

/** The end of the tail, faded to silence. Repeats that still sound when the file ends (feedback
    near 110 % holds them for the whole tail; a short --tail cuts them off) would
    otherwise stop on a step, a click at the very end. After the engine's full tail at ordinary
    feedback they are far below -100 dBFS there, and the fade changes nothing audible. */
class TailFade
{
public:
    TailFade(juce::int64 totalSamples, juce::int64 fadeSamples)
        : end(totalSamples), length(juce::jmax<juce::int64>(0, fadeSamples))
    {
    }

    /** Scales the samples of a block that starts at `at` (from the song's start) and lies in the
        fade, by a raised cosine from 1 down to 0 at the last sample. */
    void apply(juce::AudioBuffer<float>& block, juce::int64 at) const
    {
        const int n = block.getNumSamples();
        for (int i = (int)juce::jlimit<juce::int64>(0, n, end - length - at); i < n; ++i)
        {
            const double left = (double)(end - (at + i)); // samples to the end, 1 at the last one
            const double gain =
                0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * (left - 1.0) / (double)length);
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample(c, i, (float)(block.getSample(c, i) * gain));
        }
    }

private:
    juce::int64 end, length;
};

float peakOf(const float* const* channels, int count, int n)
{
    float peak = 0.0f;
    if (n <= 0) return peak;
    for (int c = 0; c < count; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(channels[c], n);
        peak = juce::jmax(peak, std::abs(range.getStart()), std::abs(range.getEnd()));
    }
    return peak;
}
} // namespace

std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    return std::unique_ptr<juce::AudioProcessor>(createPluginFilter());
}

double noteSeconds(juce::AudioProcessor& processor, double bpm)
{
    auto* shell = dynamic_cast<zk::ShellProcessor*>(&processor);
    if (shell == nullptr || !shell->description.repeatSeconds) return 0.0;
    std::vector<float> values(shell->description.settings.size());
    shell->snapshotSettings(values.data());
    zk::HostInfo host; // the play head's tempo, as the shell reads it
    host.bpm = bpm;
    host.hasBpm = true;
    return shell->description.repeatSeconds(values.data(), host);
}

double tailFor(juce::AudioProcessor& processor, double bpm)
{
    return processor.getTailLengthSeconds() * juce::jmax(1.0, 120.0 / bpm);
}

bool renderSource(Source& source, const RenderSettings& settings, juce::AudioFormatWriter& writer,
                  bool withWaveforms, Progress& progress, RenderResult& result, juce::String& error)
{
    const auto started = juce::Time::getHighResolutionTicks();
    const double rate = source.sampleRate;
    const int block = settings.blockSize;

    auto processor = makeProcessor();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference(0) =
        source.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (!processor->setBusesLayout(layout))
    {
        error = "the echo does not take " + juce::String(source.channels) + " input channels";
        return false;
    }
    if (settings.preset.isNotEmpty())
        if (const auto chosen = applyPreset(*processor, settings.preset); chosen.failed())
        {
            error = chosen.getErrorMessage();
            return false;
        }
    if (const auto applied = applyParameters(*processor, settings.parameters); applied.failed())
    {
        error = applied.getErrorMessage();
        return false;
    }

    PlayHead head(rate, settings.bpm);
    processor->setPlayHead(&head);
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(rate, block);
    processor->prepareToPlay(rate, block);

    const double tail = settings.tailSeconds.value_or(tailFor(*processor, settings.bpm));
    result.inputLength = source.length;
    result.tailLength = (juce::int64)std::llround(tail * rate);
    result.sampleRate = rate;
    result.settings = describeParameters(*processor);
    result.repeatSeconds = noteSeconds(*processor, settings.bpm);
    result.bypassed = valueOf(*processor, "bypass") > 0.5f;
    result.dryShare = result.bypassed ? 1.0f : 1.0f - valueOf(*processor, "mix") / 100.0f;

    const juce::int64 total = result.inputLength + result.tailLength;
    const TailFade fadeOut(
        total, juce::jmin<juce::int64>(result.tailLength, (juce::int64)std::llround(tailFadeSeconds * rate)));
    if (withWaveforms) result.waves = std::make_unique<Waveforms>(plotColumns(), total);
    auto* waves = result.waves.get();
    juce::AudioBuffer<float> buffer(2, block), dry(2, block);
    juce::MidiBuffer midi;
    progress.start(source.name, total);
    bool ok = true;
    for (juce::int64 at = 0; at < total && ok; at += block)
    {
        const int n = (int)juce::jmin<juce::int64>(block, total - at);
        const int fromInput = (int)juce::jlimit<juce::int64>(0, n, source.length - at);
        buffer.clear();
        if (fromInput > 0 && !source.read(dry.getArrayOfWritePointers(), at, fromInput))
        {
            error = "cannot read " + source.name.quoted() + " at sample " + juce::String(at);
            ok = false;
            break;
        }
        for (int c = 0; c < source.channels; ++c)
            buffer.copyFrom(c, 0, dry, c, 0, fromInput);
        result.inputPeak =
            juce::jmax(result.inputPeak, peakOf(dry.getArrayOfReadPointers(), source.channels, fromInput));

        head.sample = at;
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        processor->processBlock(view, midi);
        midi.clear();
        fadeOut.apply(view, at);

        result.outputPeak = juce::jmax(result.outputPeak, peakOf(view.getArrayOfReadPointers(), 2, n));
        if (waves != nullptr)
        {
            // the tail has no input: the output there is all repeats
            waves->add(at, dry.getArrayOfReadPointers(), fromInput > 0 ? source.channels : 0,
                       view.getArrayOfReadPointers(), fromInput, result.dryShare);
            if (n > fromInput)
            {
                const float* rest[2] = {view.getReadPointer(0, fromInput), view.getReadPointer(1, fromInput)};
                waves->add(at + fromInput, nullptr, 0, rest, n - fromInput, result.dryShare);
            }
        }
        if (!writer.writeFromAudioSampleBuffer(view, 0, n))
        {
            error = "cannot write the output (is the disk full?)";
            ok = false;
        }
        progress.update(at + n);
    }
    progress.finish();
    processor->releaseResources();
    processor->setPlayHead(nullptr);
    result.seconds = (double)(juce::Time::getHighResolutionTicks() - started) /
                     (double)juce::Time::getHighResolutionTicksPerSecond();
    return ok;
}

} // namespace render
