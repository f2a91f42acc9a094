#include "ZkFx.h"

#include "ZkBlockOps.h"

#include <cmath>
#include <cstring>

namespace zk::fx
{

// An index at or past the count becomes -1, and the target methods answer a negative index with a
// neutral value: full wet, 0 dB, not bypassed. Both setting vectors get their final size here, so
// copying one to the other on the audio thread needs no allocation.
Processor::Processor(int count, int mixAt, int outAt, int bypassAt)
    : settingsCount(juce::jmax(0, count)), mixIndex(mixAt < count ? mixAt : -1),
      outIndex(outAt < count ? outAt : -1), bypassIndex(bypassAt < count ? bypassAt : -1),
      settingsBefore((size_t)settingsCount, 0.0f), settingsNow((size_t)settingsCount, 0.0f)
{
}

Processor::Processor(const std::vector<SettingSpec>& list)
    : Processor((int)list.size(), settingIndexOf(list, "mix"), settingIndexOf(list, "out"),
                settingIndexOf(list, "bypass"))
{
}

Processor::~Processor() = default;

double Processor::clean(float x) noexcept
{
    return blockops::cleanSample(x, tinyInFloat, (float)LIMIT);
}

double Processor::mixTarget() const noexcept
{
    // Percent to fraction: a setting of 25 gives 0.25.
    return (mixIndex >= 0 ? (double)settingsNow[(size_t)mixIndex] : 100.0) / 100.0;
}

double Processor::gainTarget() noexcept
{
    const float out = outIndex >= 0 ? settingsNow[(size_t)outIndex] : 0.0f;
    // The power is worked out again only when the decibel value changes, since this runs for every
    // chunk; -20 dB gives 0.1.
    if (!(out == gainOfDb.first)) // NaN never matches, so it is worked out afresh
        gainOfDb = {out, std::pow(10.0, (double)out / 20.0)};
    return gainOfDb.second;
}

double Processor::bypassTarget() const noexcept
{
    return bypassIndex >= 0 && settingsNow[(size_t)bypassIndex] > 0.5f ? 1.0 : 0.0;
}

void Processor::prepare(double sampleRate, int, int)
{
    fs = sampleRate;
    mix = 1.0;
    gain = 1.0;
    byp = 0.0;
    gate = 1.0;
    lat = 0;
    wait = 0;
    chunkInPeak = chunkOutPeak = 0.0;
    ready = started = false;
    dryPath.prepare(maxLatencyInSamples, chunkSize);
    dryL = dryPath.dry(0);
    dryR = dryPath.dry(1);
    std::fill(settingsNow.begin(), settingsNow.end(), 0.0f);
    nowIsBefore = false;
    ++settingsRevisionNow;
    settings = settingsNow.data();
    ticksPerSecond = (double)juce::Time::getHighResolutionTicksPerSecond();
    glideCount = chunkSize;
    glideStep = 1.0 - std::exp(-chunkSize / (fs * glideSeconds));
    start();
    reset();
    reportedLatency.store(0);
    busySeconds = spanSeconds = timedSeconds = 0.0;
    untimedSamples = 0;
}

void Processor::process(juce::AudioBuffer<float>& buffer, const float* blockSettings, const HostInfo& info)
{
    blockMeasured = false;
    const int channels = juce::jmin(buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    if (channels == 0 || n == 0) return;

    // The load is timed on whole blocks of at least loadSampleSpan samples; of shorter blocks one
    // is timed once that many samples have gone by untimed, and the load is the timed blocks' time
    // over their audio. (The timed block of a short run shares its rhythm with the engine's own
    // once-per-64-samples work, so the estimate errs high, never low.)
    const bool timed = untimedSamples + n >= loadSampleSpan;
    const auto t0 = timed ? juce::Time::getHighResolutionTicks() : 0;
    host = info;
    float* left = buffer.getWritePointer(0);
    float* right = channels > 1 ? buffer.getWritePointer(1) : nullptr;

    // After every block settingsNow holds settingsBefore's values (nowIsBefore), so settings that
    // are the last block's bit for bit need neither the copy nor a second comparison.
    const size_t bytes = sizeof(float) * (size_t)settingsCount;
    if (blockSettings != nullptr && settingsCount > 0 &&
        !(nowIsBefore && std::memcmp(blockSettings, settingsBefore.data(), bytes) == 0))
    {
        std::memcpy(settingsNow.data(), blockSettings, bytes);
        nowIsBefore = false;
        ++settingsRevisionNow;
    }
    settings = settingsNow.data();

    if (!ready)
    {
        mix = mixTarget();
        gain = gainTarget();
        byp = bypassTarget();
        ready = true;
        settingsBefore = settingsNow; // same size: copies without allocating
        nowIsBefore = true;
        changed();
    }
    else if (!nowIsBefore)
    {
        nowIsBefore = true;
        if (settingsCount > 0 && std::memcmp(settingsNow.data(), settingsBefore.data(), bytes) != 0)
        {
            settingsBefore = settingsNow;
            changed();
        }
    }

    // (one channel: the output pass also checks and measures the right channel it does not write)
    blockMeasured = !afterOutputWrites && right != nullptr;
    blockPeak = blockSumSquares = 0.0;
    for (int offset = 0; offset < n; offset += chunkSize)
    {
        const int count = juce::jmin(chunkSize, n - offset);
        runChunk(left + offset, right != nullptr ? right + offset : nullptr,
                 sideIn[0] != nullptr ? sideIn[0] + offset : nullptr,
                 sideIn[1] != nullptr ? sideIn[1] + offset : nullptr, count);
        if (host.playing && host.hasPosition) host.ppq += count / fs * host.bpm / 60.0;
    }
    sideIn[0] = sideIn[1] = nullptr;

    const double seconds = n / fs;
    if (timed)
    {
        const auto t1 = juce::Time::getHighResolutionTicks();
        busySeconds += (double)(t1 - t0) / ticksPerSecond;
        timedSeconds += seconds;
        untimedSamples = 0;
    }
    else
        untimedSamples += n;
    spanSeconds += seconds;
    if (spanSeconds >= loadWindowSeconds)
    {
        // a window holds at least one timed block: no block is left untimed for a second
        load.store((float)(busySeconds / timedSeconds), std::memory_order_relaxed);
        busySeconds = spanSeconds = timedSeconds = 0.0;
    }
}

void Processor::runChunk(float* left, float* right, const float* sideInL, const float* sideInR, int n)
{
    // 1. side-chain (the arrays stay at 0 while there is none, so they are cleared only once)
    hasSide = sideInL != nullptr;
    if (hasSide)
    {
        blockops::cleanInto(sideInL, sideL, nullptr, n, tinyInFloat, (float)LIMIT);
        blockops::cleanInto(sideInR, sideR, nullptr, n, tinyInFloat,
                            (float)LIMIT); // a mono side-chain comes twice
        sideClear = false;
    }
    else if (!sideClear)
    {
        std::fill(sideL, sideL + chunkSize, 0.0);
        std::fill(sideR, sideR + chunkSize, 0.0);
        sideClear = true;
    }

    // 4. latency gate: fade down, switch while silent, wait out the new latency, fade up. It does
    // not depend on the input, so it comes first: the cleaning below can then write the dry signal
    // directly while the latency is 0.
    const int want = juce::jlimit(0, maxLatencyInSamples, latencyFor());
    const double step = n / (fs * gateFadeSeconds);
    const double gate0 = gate;
    double gate1;
    if (wait > 0) wait -= n;
    if (want == lat && wait <= 0)
    {
        gate1 = juce::jmin(gate0 + step, 1.0);
    }
    else
    {
        gate1 = juce::jmax(gate0 - step, 0.0);
        if (want != lat && (gate0 == 0.0 || !started))
        {
            lat = want;
            reportedLatency.store(want);
            wait = started ? want : 0;
            reset();
            dryPath.setLatency(want);
            gate1 = started ? 0.0 : 1.0;
        }
    }
    gate = gate1;
    started = true;

    // 2. cleaned input, 3. input peak, 5. dry alignment. At latency 0 the dry signal is the cleaned
    // input itself, written into the dry path's block by the cleaning; the ring needs no writes
    // then (it is cleared whenever the latency changes).
    double L[chunkSize], R[chunkSize];
    const bool direct = lat == 0;
    double* const dryOutL = direct ? dryPath.dry(0) : nullptr;
    double* const dryOutR = direct ? dryPath.dry(1) : nullptr;
    float inPeak;
    if (right != nullptr)
        inPeak = blockops::cleanTwo(left, right, L, R, dryOutL, dryOutR, n, tinyInFloat, (float)LIMIT);
    else
    {
        inPeak = blockops::cleanInto(left, L, dryOutL, n, tinyInFloat, (float)LIMIT);
        std::memcpy(R, L, sizeof(double) * (size_t)n);
        if (direct) std::memcpy(dryOutR, L, sizeof(double) * (size_t)n);
    }
    chunkInPeak = std::max(chunkInPeak, (double)inPeak);
    if (!direct)
    {
        const double* const cleaned[] = {L, R};
        dryPath.pushDrySamples(cleaned, 2, n, [](double x) { return x; });
    }

    // 6. the engine
    run(L, R, n);

    // 7. smoothing of mix, gain and bypass
    if (n != glideCount)
    {
        glideCount = n;
        glideStep = 1.0 - std::exp(-n / (fs * glideSeconds));
    }
    const double k = glideStep;
    auto glide = [k](double s, double target)
    {
        s += (target - s) * k;
        return std::abs(target - s) < snap ? target : s;
    };
    const double mix0 = mix, gain0 = gain, byp0 = byp;
    mix = glide(mix, mixTarget());
    gain = glide(gain, gainTarget());
    byp = glide(byp, bypassTarget());

    // 8. output with the S-shaped gate; a sample pair outside (-1e9, 1e9), NaN included, becomes
    // silence and marks the chunk. When nothing moves in this chunk the ramps are constants: the
    // same arithmetic, worked out once.
    bool inRange = true;
    double outPeak;
    if (mix0 == mix && gain0 == gain && byp0 == byp && gate0 == gate1)
    {
        const double b = byp0;
        const double wet = mix0 * (1.0 - b);
        const double g = gain0 + b * (1.0 - gain0);
        const double G = gate0 * gate0 * (3.0 - 2.0 * gate0);
        outPeak = dryPath.mixWetSamplesInto(L, R, left, right, n, {wet, g, G}, outputBound, inRange,
                                            blockSumSquares);
        blockPeak = std::max(blockPeak, outPeak);
    }
    else
    {
        double* const processed[] = {L, R};
        dryPath.mixWetSamples(processed, 2, n,
                              [&](int i)
                              {
                                  const double t = (i + 1) / (double)n;
                                  const double b = byp0 + (byp - byp0) * t;
                                  const double wet = (mix0 + (mix - mix0) * t) * (1.0 - b);
                                  const double gt = gain0 + (gain - gain0) * t;
                                  const double g = gt + b * (1.0 - gt);
                                  const double x = gate0 + (gate1 - gate0) * t;
                                  return DryWetMix{wet, g, x * x * (3.0 - 2.0 * x)};
                              });
        outPeak = blockops::finishOut(L, R, left, right, n, outputBound, inRange);
        blockMeasured = false; // a gliding chunk: the shell measures the block
    }
    chunkOutPeak = std::max(chunkOutPeak, outPeak);

    // 9. recovery
    if (!inRange)
    {
        reset();
        dryPath.clear();
        if (!std::isfinite(mix)) mix = 1.0;
        if (!std::isfinite(gain)) gain = 1.0;
        if (!std::isfinite(byp)) byp = 0.0;
    }

    // 10.-12. meters
    raiseHeld(inPeakHeld, chunkInPeak);
    raiseHeld(outPeakHeld, chunkOutPeak);
    afterOutput(left, right != nullptr ? right : left, n);
    chunkInPeak = chunkOutPeak = 0.0;
    chunksRun.fetch_add(1, std::memory_order_relaxed);
    samplesRun.fetch_add(n, std::memory_order_relaxed);
}

bool Processor::measuredOutput(float& peak, double& sumSquares) noexcept
{
    if (!blockMeasured) return false;
    // rounding to float keeps the order of magnitudes: the largest float is the largest double's
    peak = (float)blockPeak;
    sumSquares = blockSumSquares;
    return true;
}

double Processor::tailSeconds(const float*)
{
    return 0.0;
}

int Processor::latency()
{
    return reportedLatency.load();
}

int Processor::computeLatency(const float* lent)
{
    if (lent != nullptr && settingsCount > 0)
        std::memcpy(settingsNow.data(), lent, sizeof(float) * (size_t)settingsCount);
    ++settingsRevisionNow;
    settings = settingsNow.data();
    changed();
    const int result = juce::jlimit(0, maxLatencyInSamples, latencyFor());
    std::fill(settingsNow.begin(), settingsNow.end(), 0.0f);
    nowIsBefore = false;
    ++settingsRevisionNow;
    reportedLatency.store(result);
    return result;
}

void Processor::update(const float*) {}

void Processor::fillReport(juce::DynamicObject& record)
{
    record.setProperty(meterKeys::type, "meter");
    // The exchange reads and zeroes in one step, so each record covers the time since the previous
    // one, and a second caller would take away part of the first one's data.
    record.setProperty(meterKeys::inPk, (double)inPeakHeld.exchange(0.0f));
    record.setProperty(meterKeys::outPk, (double)outPeakHeld.exchange(0.0f));
    record.setProperty(meterKeys::latency, reportedLatency.load());
    record.setProperty(meterKeys::load, (double)load.load(std::memory_order_relaxed));
    record.setProperty(meterKeys::overruns, 0);
    record.setProperty(meterKeys::sr, fs);
    record.setProperty(meterKeys::live, chunksRun.exchange(0) > 0);
    record.setProperty(meterKeys::span, samplesRun.exchange(0));
    // Comes last, so a property the hook sets under one of the keys above replaces the common
    // value.
    report(record);
}

void Processor::setSidechain(const float* left, const float* right)
{
    // The pointers are stored and the samples are not copied, so the buffers must stay valid until
    // process() has returned.
    sideIn[0] = left;
    sideIn[1] = right != nullptr ? right : left;
}

void Processor::handleMessage(const juce::var& msg)
{
    // A message that is not an object gets an empty type and so goes to message() unchanged.
    const auto type = msg.isObject() ? msg.getProperty("type", {}).toString() : juce::String();
    if (type == "set")
        onSet(msg.getProperty("k", {}).toString(), msg.getProperty("v", {}));
    else
        message(msg);
}

juce::String Processor::saveState()
{
    return {};
}

void Processor::handleMidi(juce::MidiBuffer&, int, const float*, const HostInfo&) {}

void Processor::loadState(const juce::String&) {}

} // namespace zk::fx
