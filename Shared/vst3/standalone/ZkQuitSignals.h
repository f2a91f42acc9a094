#pragma once

#include <functional>

namespace zk
{

/** Turns the signals that ask a program to end (SIGTERM from a session manager or `kill`, SIGINT
    from Ctrl-C, SIGHUP when its terminal or session goes) into one call on the message thread, so
    that the program quits the normal way and saves what it keeps.

    The signal handler itself only writes one byte into a pipe (async-signal-safe); the message
    thread's event loop watches the pipe's other end and makes the call. A second signal while the
    first is still being handled ends the program at once, as if no handler were installed, so a
    program stuck in its quit can still be stopped.

    One instance at a time; create it on the message thread once the message manager exists (it
    replaces JUCE's own SIGINT handler) and delete it there. Elsewhere than Linux it does nothing. */
class QuitSignals
{
public:
    explicit QuitSignals(std::function<void()> onQuitRequest);
    ~QuitSignals();

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> onQuitRequest;
    [[maybe_unused]] bool installed = false; ///< Linux: the handlers are in place
};

} // namespace zk
