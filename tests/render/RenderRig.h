#pragma once

// What the render tests share: a scratch folder, WAV files written and read with JUCE, and the
// built orvale-render run as a user runs it (its own process, exit status and messages).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace rendertest
{
using Channels = std::vector<std::vector<float>>;

struct Audio
{
    double rate = 0;
    int bits = 0;
    bool floating = false;
    Channels channels;
    // Taken from the first channel; 0 when nothing could be read.
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Needs at least one channel, and all of the same length, since the buffer is sized from the
// first. At the default 32 bits JUCE writes floats, so the samples come back exactly.
inline void writeWav(const juce::File& file, const Channels& channels, double rate, int bits = 32)
{
    // FileOutputStream opens an existing file at its end, so without this the new WAV would be
    // appended to the old one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    // The writer takes over the stream and closes it when it is destroyed at the end of this
    // function.
    std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
        stream.release(), rate, (unsigned)channels.size(), bits, {}, 0));
    juce::AudioBuffer<float> buffer((int)channels.size(), (int)channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom((int)c, 0, channels[c].data(), (int)channels[c].size());
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

inline Audio readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Audio audio;
    // An unreadable file gives rate 0 and no channels, so callers should check one of them before
    // indexing.
    if (reader == nullptr) return audio;
    audio.rate = reader->sampleRate;
    audio.bits = (int)reader->bitsPerSample;
    audio.floating = reader->usesFloatingPointData;
    juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back(buffer.getReadPointer(c),
                                    buffer.getReadPointer(c) + buffer.getNumSamples());
    return audio;
}

/** A fresh folder under the system's temporary folder, removed with everything in it. Made by
    mkdtemp, so tests running at the same time in other processes never get the same one. */
struct Scratch
{
    juce::File dir = make();
    ~Scratch() { dir.deleteRecursively(); }
    juce::File operator/(const char* name) const { return dir.getChildFile(name); }
    /** Every name in the folder, hidden ones included, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& f :
             dir.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            list.add(f.getFileName());
        // Hidden names come from a second search with the pattern ".*"; a name that both searches
        // find is kept once. Sorting afterwards lets two listings be compared with ==.
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, ".*"))
            list.addIfNotAlreadyThere(f.getFileName());
        list.sort(false);
        return list;
    }

private:
    static juce::File make()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("orvale-render-test.XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp writes the chosen letters over the six X's in place, which is why `pattern` is a
        // string that can be modified. On failure the result is an empty File.
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        return juce::File(pattern);
    }
};

// Status -1 together with signal 0 means that the program could not be started or waited for.
struct Result
{
    int status = -1;      ///< exit status; -1 when stopped by a signal
    int signal = 0;       ///< the stopping signal, if any
    std::string out, err; ///< standard output and standard error
};

/** Starts the built program with these arguments (no shell), its output in files of `logs`. */
class Process
{
public:
    /** `binary`: the Vell's render command unless given (the full edition's has its own). */
    Process(const std::vector<std::string>& args, const juce::File& logs,
            const char* binary = ZK_RENDER_BINARY)
        : outFile(logs.getNonexistentChildFile("out", ".txt")),
          errFile(logs.getNonexistentChildFile("err", ".txt"))
    {
        std::vector<std::string> all{binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid, all[0].c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    void signal(int number)
    {
        // The guard matters: kill with -1 would signal every process this user may reach.
        if (pid > 0) ::kill(pid, number);
    }

    Result wait()
    {
        Result r;
        int status = 0;
        // Blocks until the program ends; there is no time limit.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        {
            if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        }
        // Once waited for, the number may be given to another process, so it is forgotten before
        // the destructor could kill it.
        pid = -1;
        r.out = outFile.loadFileAsString().toStdString();
        r.err = errFile.loadFileAsString().toStdString();
        return r;
    }

    // Reached with a live process when a test leaves early, for example on a failed ASSERT.
    // Waiting after the kill leaves no zombie.
    ~Process()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    juce::File outFile, errFile;
    pid_t pid = -1;
};

inline Result runRender(const std::vector<std::string>& args, const juce::File& logs,
                        const char* binary = ZK_RENDER_BINARY)
{
    return Process(args, logs, binary).wait();
}

inline std::string path(const juce::File& f)
{
    return f.getFullPathName().toStdString();
}
} // namespace rendertest
