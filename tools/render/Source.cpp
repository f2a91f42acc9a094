/*
 * Supplies audio to the renderer from memory or from a decoded file, behind one read call. Both
 * factories return a source whose rate, channel counts and length are filled in by its
 * constructor, so a caller can size its work before the first read. The file factory checks the
 * path, the stream and then the decoded header in turn, and hands over a reader only when all of
 * them pass.
 */
#include "Source.h"

#include "DrumLoop.h"

namespace render
{
namespace
{
class BufferSource : public Source
{
public:
    BufferSource(juce::AudioBuffer<float> audio, double rate) : buffer(std::move(audio))
    {
        name = "demo loop";
        sampleRate = rate;
        channels = fileChannels = buffer.getNumChannels();
        length = buffer.getNumSamples();
    }

    bool read(float* const* into, juce::int64 start, int numSamples) override
    {
        // No bounds check here: start + numSamples must stay within length, which also keeps the
        // cast to int lossless.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy(into[c], buffer.getReadPointer(c, (int)start), numSamples);
        return true;
    }

private:
    juce::AudioBuffer<float> buffer;
};

class FileSource : public Source
{
public:
    FileSource(std::unique_ptr<juce::AudioFormatReader> opened, const juce::File& file)
        : reader(std::move(opened))
    {
        name = file.getFullPathName();
        sampleRate = reader->sampleRate;
        fileChannels = (int)reader->numChannels;
        // A 6-channel file gives channels = 2 and fileChannels = 6, and read() then requests just
        // the first two.
        channels = juce::jmin(2, fileChannels);
        length = reader->lengthInSamples;
    }

    bool read(float* const* into, juce::int64 start, int numSamples) override
    {
        return reader->read(into, channels, start, numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    // The manager outlives the call, so the formats are registered on the first call and found
    // again later.
    if (manager.getNumKnownFormats() == 0) manager.registerBasicFormats();
    return manager;
}
} // namespace

std::unique_ptr<Source> demoSource(double sampleRate)
{
    return std::make_unique<BufferSource>(drumLoop(sampleRate), sampleRate);
}

std::unique_ptr<Source> fileSource(const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName().quoted();
    if (!file.exists())
    {
        error = path + " does not exist";
        return nullptr;
    }
    if (file.isDirectory())
    {
        error = path + " is a folder";
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (stream->failedToOpen())
    {
        error = "cannot read " + path + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    // The reader takes over the stream, so the file stays open as long as the source lives.
    std::unique_ptr<juce::AudioFormatReader> reader(formats().createReaderFor(std::move(stream)));
    if (reader == nullptr)
    {
        error = path + " is not an audio file this program reads (WAV, AIFF, FLAC or Ogg Vorbis)";
        return nullptr;
    }
    if (reader->numChannels < 1)
    {
        error = path + " has no audio channels";
        return nullptr;
    }
    // Negating the range test also rejects a NaN rate, which fails both comparisons.
    if (!(reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
    {
        error =
            path + " is at " + juce::String(reader->sampleRate) + " Hz; the echo takes 1000 Hz to 768 kHz";
        return nullptr;
    }
    if (reader->lengthInSamples <= 0)
    {
        error = path + " holds no audio";
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(reader), file);
}

juce::StringArray audioExtensions()
{
    return {".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga"};
}

} // namespace render
