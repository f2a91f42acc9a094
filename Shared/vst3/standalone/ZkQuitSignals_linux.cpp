// The quit signals on Linux: a self-pipe watched by JUCE's event loop.

#include "ZkQuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zk
{

namespace
{
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Globals, because a signal handler receives no object pointer; -1 means no pipe.
int wakeRead = -1;
int wakeWrite = -1;
volatile std::sig_atomic_t quitRequested = 0;
struct sigaction previousActions[std::size(handledSignals)];

void onSignal(int signal)
{
    // The flag stays 1 until the next construction, so SIGTERM after SIGINT lands here too.
    if (quitRequested != 0)
    {
        // Still quitting from the first request: take the default action now.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so this one takes effect only after
        // the return.
        std::raise(signal);
        return;
    }
    quitRequested = 1;
    // write may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

void drain(int fd)
{
    unsigned char buffer[16];
    // The read end is non-blocking: on an empty pipe read gives -1 and the loop ends.
    while (::read(fd, buffer, sizeof(buffer)) > 0)
    {
    }
}
} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuitRequest(std::move(onQuit))
{
    int fds[2];
    // On failure installed stays false and the signals keep their previous actions.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    quitRequested = 0;

    juce::LinuxEventLoop::registerFdCallback(wakeRead,
                                             [this](int fd)
                                             {
                                                 // Emptied first, as a leftover byte would keep the
                                                 // descriptor readable and trigger this callback
                                                 // again.
                                                 drain(fd);
                                                 if (onQuitRequest) onQuitRequest();
                                             });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &action, &previousActions[i]);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!installed) return;
    // Restored before the pipe closes, so that onSignal cannot write to a closed or reused
    // descriptor.
    for (size_t i = 0; i < std::size(handledSignals); ++i)
        sigaction(handledSignals[i], &previousActions[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(wakeRead);
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

} // namespace zk
