#include "DrumLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The hits are summed in doubles and the loop is scaled once at the end into 32-bit floats, the
// order of the browser preview's script, so that the two loops agree within float rounding. The
// file is compiled without floating-point contraction (see cmake/Render.cmake): a fused
// multiply-add would change the noise generator's rounding.

namespace render
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** One generator for the whole loop, seed 7, drawn in the order the hits are placed. The
    product and sum are formed in double (rounded as the script rounds them), then taken as a
    32-bit integer before the mask. Each draw is a value from -1 to about 1. */
class Noise
{
public:
    double draw() noexcept
    {
        const double next = seed * 1103515245.0 + 12345.0;
        // integer-valued and below 2^63: the low 32 bits are the script's 32-bit conversion
        const auto low = (std::uint32_t)(std::uint64_t)next;
        seed = (double)(low & 0x7fffffffu);
        return seed / 1073741823.0 - 1.0;
    }

private:
    double seed = 7.0;
};

class Loop
{
public:
    Loop(double sampleRate, int length) : rate(sampleRate), left((size_t)length), right((size_t)length) {}

    /** Adds voice(t) from round(at x rate) for round(dur x rate) samples, not past the end,
        to the left times min(1, 1 - pan) and to the right times min(1, 1 + pan). */
    template <typename Voice> void place(double at, double dur, double pan, Voice&& voice)
    {
        const int start = (int)std::round(at * rate);
        const int end = std::min((int)left.size(), start + (int)std::round(dur * rate));
        const double toLeft = std::min(1.0, 1.0 - pan), toRight = std::min(1.0, 1.0 + pan);
        for (int j = start; j < end; ++j)
        {
            const double v = voice((j - start) / rate);
            left[(size_t)j] += v * toLeft;
            right[(size_t)j] += v * toRight;
        }
    }

    /** Both channels scaled together so that the peak is 0.7, as 32-bit floats. */
    juce::AudioBuffer<float> finish() const
    {
        double peak = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        const double gain = peak > 0.0 ? 0.7 / peak : 0.0;
        juce::AudioBuffer<float> buffer(2, (int)left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            buffer.setSample(0, (int)i, (float)(left[i] * gain));
            buffer.setSample(1, (int)i, (float)(right[i] * gain));
        }
        return buffer;
    }

private:
    double rate;
    std::vector<double> left, right;
};
} // namespace

juce::AudioBuffer<float> drumLoop(double sampleRate)
{
    const double beat = 60.0 / drumLoopBpm; // seconds
    const int length = (int)std::round(8.0 * beat * sampleRate);
    Loop loop(sampleRate, length);
    Noise noise;

    auto kick = [&noise](double t)
    {
        double v =
            std::sin(twoPi * (45.0 * t + 3.6 * (1.0 - std::exp(-t / 0.03)))) * std::exp(-t / 0.2) * 0.95;
        if (t < 0.004) v += 0.3 * noise.draw(); // the click: drawn only during the first 4 ms
        return v;
    };
    auto snare = [&noise](double strength)
    {
        return [&noise, strength](double t)
        {
            return (noise.draw() * 0.5 * std::exp(-t / 0.085) +
                    std::sin(twoPi * 190.0 * t) * 0.4 * std::exp(-t / 0.05)) *
                   strength;
        };
    };
    double lastHat = 0.0; // one memory for all hats: each hat is a difference of two draws
    auto hat = [&noise, &lastHat](double strength)
    {
        return [&noise, &lastHat, strength](double t)
        {
            const double d = noise.draw();
            const double v = (d - lastHat) * strength * std::exp(-t / 0.028);
            lastHat = d;
            return v;
        };
    };
    auto bass = [beat](double f)
    {
        return [beat, f](double t)
        {
            return (std::sin(twoPi * f * t) + 0.3 * std::sin(2.0 * twoPi * f * t) +
                    0.12 * std::sin(3.0 * twoPi * f * t)) *
                   0.3 * std::min(1.0, t / 0.006) * (0.45 + 0.55 * std::exp(-t / 0.25)) *
                   std::min(1.0, (2.0 * beat - 0.02 - t) / 0.02);
        };
    };

    for (const double b : {0.0, 1.5, 2.0, 4.0, 5.5, 6.0, 6.75})
        loop.place(b * beat, 0.6, 0.0, kick);
    for (const double b : {1.0, 3.0, 5.0, 7.0})
        loop.place(b * beat, 0.4, 0.1, snare(1.0));
    loop.place(7.5 * beat, 0.3, -0.1, snare(0.5)); // ghost snare
    for (int b = 0; b < 16; ++b)
    {
        const bool offBeat = (b % 2) == 1;
        loop.place(b / 2.0 * beat, 0.15, offBeat ? 0.35 : -0.35, hat(offBeat ? 0.2 : 0.11));
    }
    const double notes[4][2] = {{0.0, 55.0}, {2.0, 55.0}, {4.0, 65.41}, {6.0, 49.0}};
    for (const auto& note : notes)
        loop.place(note[0] * beat, 2.0 * beat - 0.02, 0.0, bass(note[1]));
    return loop.finish();
}

} // namespace render
