#pragma once

#include "ZkBlockOps.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace zk
{

/** One sample's mix: how much of the processed signal, and the two gains after the mix. */
struct DryWetMix
{
    double wet = 1.0;  ///< share of the processed signal, 0 (dry only) to 1 (processed only)
    double gain = 1.0; ///< output gain
    double gate = 1.0; ///< a second gain (the frame's latency gate), applied after `gain`
};

/** The dry path beside a processed one, for up to two channels: the untouched input, delayed by
    the processed path's latency so that the two line up, and the crossfade that mixes the
    processed signal into it (the shape of JUCE's juce::dsp::DryWetMixer):

        pushDrySamples(input)       input -> ring (32-bit floats) -> dry block: the input of
                                    `latency` samples ago (at latency 0 the input itself)
        mixWetSamples(processed)    processed = (dry + wet * (processed - dry)) * gain * gate

    The ring starts silent and is silent again after setLatency() and clear(). Its memory comes
    zeroed from the allocator and is written only while the latency is above 0 (and cleared only
    once written), so a path that keeps latency 0 never touches it: the pages of a large ring stay
    unused, costing no resident memory. `Sample` is the dry block's type: float for the shell,
    double for the frame. */
template <typename Sample> class DryWetMixer
{
public:
    static constexpr int maxChannels = 2;

    /** Host thread, audio stopped; allocates: room for latencies up to `maximumLatency` samples
        and blocks of up to `maximumBlock` samples. Clears the ring and sets the latency to 0. */
    void prepare(int maximumLatency, int maximumBlock)
    {
        int size = 1;
        while (size <= std::max(0, maximumLatency))
            size *= 2;
        if (size != mask + 1 || ring[0] == nullptr)
            for (auto& r : ring)
            {
                r.reset(static_cast<float*>(std::calloc((size_t)size, sizeof(float))));
                if (r == nullptr) throw std::bad_alloc();
                written = false;
            }
        mask = size - 1;
        maxLatency = std::max(0, maximumLatency);
        clear();
        for (auto& b : block)
            b.assign((size_t)std::max(1, maximumBlock), Sample());
        pos = 0;
        lat = 0;
    }

    /** Audio thread unless `n` is larger than the block size prepared, then it allocates (the
        shell, when a host sends more samples than it announced). */
    void reserve(int n)
    {
        if ((size_t)n > block[0].size())
            for (auto& b : block)
                b.resize((size_t)n);
    }

    /** Audio thread; no allocation. A new latency (held to what prepare() made room for); the
        ring is cleared, so the dry path starts from silence. */
    void setLatency(int samples) noexcept
    {
        lat = std::clamp(samples, 0, maxLatency);
        clear();
    }
    int latency() const noexcept { return lat; }

    /** Audio thread; no allocation. Silences the ring (nothing to do unless it was written). */
    void clear() noexcept
    {
        if (!written) return;
        for (auto& r : ring)
            std::fill(r.get(), r.get() + mask + 1, 0.0f);
        written = false;
    }

    /** Any thread: the dry block of a channel, the last pushDrySamples()' output. A caller that
        makes the input anyway may write it here itself while the latency is 0 (instead of
        pushing it). */
    Sample* dry(int channel) noexcept { return block[(size_t)channel].data(); }

    /** Audio thread; no allocation (n at most the block size). Takes n samples of each channel,
        each through `clean` (what the ring and the dry block keep), and writes the dry block. */
    template <typename In, typename Clean>
    void pushDrySamples(const In* const* input, int channels, int n, Clean clean) noexcept
    {
        for (int c = 0; c < channels; ++c)
        {
            const In* in = input[c];
            Sample* out = block[(size_t)c].data();
            if (lat == 0)
            {
                for (int i = 0; i < n; ++i)
                    out[i] = (Sample)clean(in[i]);
                continue;
            }
            float* r = ring[(size_t)c].get();
            written = true;
            for (int i = 0; i < n; ++i)
            {
                r[(pos + i) & mask] = (float)clean(in[i]);
                out[i] = (Sample)r[(pos + i - lat) & mask];
            }
        }
        if (lat > 0) pos = (pos + n) & mask;
    }

    /** Audio thread; no allocation. Mixes the processed samples (in place) with the dry block:
        sample i gets mixAt(i), a DryWetMix, for every channel. */
    template <typename MixAt>
    void mixWetSamples(Sample* const* processed, int channels, int n, MixAt mixAt) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const DryWetMix m = mixAt(i);
            for (int c = 0; c < channels; ++c)
            {
                const Sample d = block[(size_t)c][(size_t)i];
                processed[c][i] = (Sample)((d + m.wet * (processed[c][i] - d)) * m.gain * m.gate);
            }
        }
    }

    /** Audio thread; no allocation. The same mix of two processed channels with one DryWetMix
        for the whole block, written as 32-bit floats to outL and outR (outR may be nullptr);
        a sample pair whose magnitude reaches `bound` (or is NaN) comes out silent and clears
        inRange. Adds the squares of the samples written (before their rounding to float) to
        sumSquares; returns the largest magnitude written. */
    double mixWetSamplesInto(const Sample* processedL, const Sample* processedR, float* outL, float* outR,
                             int n, const DryWetMix& m, double bound, bool& inRange,
                             double& sumSquares) noexcept
    {
        static_assert(std::is_same_v<Sample, double>, "the frame's form: double processed samples");
        return blockops::mixOut(processedL, processedR, block[0].data(), block[1].data(), outL, outR, n,
                                m.wet, m.gain, m.gate, bound, inRange, sumSquares);
    }

private:
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<float[], Free> ring[maxChannels]; ///< mask + 1 samples each, from calloc
    std::vector<Sample> block[maxChannels];
    int mask = 0, maxLatency = 0, pos = 0, lat = 0;
    bool written = false; ///< the ring holds something other than zeros
};

} // namespace zk
