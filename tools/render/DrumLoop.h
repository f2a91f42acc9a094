#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{

/** The demo loop's tempo, beats per minute. */
constexpr double drumLoopBpm = 104.0;

/** The built-in demo loop: two bars of kick, snare, hats and bass at 104 BPM, stereo, scaled so
    that its peak is 0.7. Made from the same recipe, seed and length as the browser preview's loop
    (`Orvale.sounds.drumLoop` in orvale-audio.js), sample for sample within float rounding, so the
    render and the preview play the same thing.

    Length: round(8 beats x rate) samples (221538 at 48 kHz, 203538 at 44.1 kHz). Allocates. */
juce::AudioBuffer<float> drumLoop(double sampleRate);

} // namespace render
