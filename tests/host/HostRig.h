#pragma once

// What the host tests share: stereo signals, rendering through a loaded plug-in in host-sized
// blocks, and the plug-in prepared for playback while a scope lives.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <vector>

namespace hostrig
{
constexpr double rate = 48000.0;
constexpr int block = 512;

using Stereo = std::array<std::vector<float>, 2>;

inline Stereo silence(size_t length)
{
    return {std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
}

/** White noise in [-amplitude, amplitude), different in each channel. */
inline Stereo noise(size_t length, float amplitude, int seed)
{
    juce::Random random(seed);
    auto signal = silence(length);
    for (auto& channel : signal)
        for (auto& x : channel)
            x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return signal;
}

/** Runs the signal through the plug-in in host-sized blocks (the last one may be shorter);
    `beforeBlock`, when given, is called with each block's first sample first (automation). */
inline Stereo render(juce::AudioPluginInstance& plugin, const Stereo& input,
                     const std::function<void(size_t start)>& beforeBlock = {})
{
    const size_t length = input[0].size();
    auto output = silence(length);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < length; start += block)
    {
        if (beforeBlock) beforeBlock(start);
        const int n = (int)std::min<size_t>(block, length - start);
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input[(size_t)c].data() + start, n, buffer.getWritePointer(c));
        plugin.processBlock(buffer, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            std::copy_n(buffer.getReadPointer(c), n, output[(size_t)c].data() + start);
    }
    return output;
}

/** Prepared for playback while it lives, as a host does around its audio callbacks. */
struct Playing
{
    explicit Playing(juce::AudioPluginInstance& p) : plugin(p)
    {
        plugin.enableAllBuses();
        plugin.prepareToPlay(rate, block);
    }
    ~Playing() { plugin.releaseResources(); }
    juce::AudioPluginInstance& plugin;
};
} // namespace hostrig
