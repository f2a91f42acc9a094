#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** What a render plays: an audio file, or the built-in demo loop. */
class Source
{
public:
    virtual ~Source() = default;

    /** Fills channels[0 .. channelCount()) with numSamples samples from sample start on (within
        the source's length). False when the file cannot be read there. */
    virtual bool read(float* const* channels, juce::int64 start, int numSamples) = 0;

    juce::String name;           ///< for messages: the file's path, or "demo loop"
    double sampleRate = 48000.0; ///< Hz
    int channels = 2;            ///< 1 (mono, played through both sides) or 2
    int fileChannels = 2;        ///< the channels the file has (only the first two are played)
    juce::int64 length = 0;      ///< samples
};

/** The demo loop at the given rate (stereo). */
std::unique_ptr<Source> demoSource(double sampleRate);

/** Opens an audio file by its content (WAV, AIFF, FLAC, Ogg Vorbis, whatever its name says).
    Null with the reason in `error` when it is missing, unreadable, not audio or empty. */
std::unique_ptr<Source> fileSource(const juce::File& file, juce::String& error);

/** The file names a folder's audio files go by (lower case, with the dot). */
juce::StringArray audioExtensions();

} // namespace render
