#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** A file that appears under its name only once it is complete.

    Everything is written to a hidden temporary file beside the target (same folder, so the
    final rename never crosses file systems); commit() flushes it to disk and renames it onto the
    target. Without overwrite the rename refuses to replace a file that appeared meanwhile.
    A SafeFile that is destroyed uncommitted, or a program stopped by SIGINT, SIGTERM or SIGHUP
    while one is open, removes its temporary file. One SafeFile open at a time. */
class SafeFile
{
public:
    SafeFile(const juce::File& target, bool overwrite);
    ~SafeFile();

    /** Creates the temporary file; false with error() set when the folder cannot take it. */
    bool open();
    /** The stream into the temporary file (valid after a successful open()). Not owned by the
        caller; stays valid until commit() or destruction. */
    juce::OutputStream& stream();
    /** Flushes, closes and renames onto the target; false with error() set (the temporary file
        is then gone and the target untouched). */
    bool commit();

    const juce::String& error() const { return problem; }
    const juce::File& target() const { return destination; }
    juce::File temporary() const { return temp; }

    /** Removes a stopped program's temporary file; installed once by the program. */
    static void installSignalCleanup();

private:
    class Stream;
    void discard();

    juce::File destination, temp;
    bool replace;
    std::unique_ptr<Stream> out;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE(SafeFile)
};

/** A stream that writes nothing itself but forwards to another and does not own it, so that a
    JUCE writer (which deletes the stream it is given) can write into a SafeFile. */
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream(juce::OutputStream& target) : to(target) {}
    void flush() override { to.flush(); }
    bool setPosition(juce::int64 position) override { return to.setPosition(position); }
    juce::int64 getPosition() override { return to.getPosition(); }
    bool write(const void* data, size_t bytes) override { return to.write(data, bytes); }

private:
    juce::OutputStream& to;
};

} // namespace render
