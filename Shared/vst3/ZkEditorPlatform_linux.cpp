// The editor's platform layer on Linux (X11, JUCE's WebKitGTK web view in a child process).

// X11's types and JUCE's X11 symbols, before anything includes JUCE's GUI headers
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ZkEditorPlatform.h"
#include "ZkLibraryLookup_linux.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zk::editorPlatform
{

int dpiAwareness()
{
    return -1;
}

juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

std::optional<WindowWidths> measureWebViewWindows(void*)
{
    return std::nullopt;
}

namespace
{
bool sigpipePending()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}
} // namespace

PipeGuard::PipeGuard()
{
    static_assert(sizeof(sigset_t) <= sizeof(saved.mask) && alignof(sigset_t) <= 8);
    saved.alreadyPending = sigpipePending();
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, reinterpret_cast<sigset_t*>(saved.mask));
}

PipeGuard::~PipeGuard()
{
    if (!saved.alreadyPending && sigpipePending())
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved.mask), nullptr);
}

bool windowIsShown(void* editorWindow)
{
    if (editorWindow == nullptr) return false;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr) return false;
    // IsViewable: the window and every window it sits in are mapped. A host hiding its plug-in
    // window, a window manager iconifying the top-level window (it unmaps it) and a withdrawn
    // window all give something else.
    XWindowAttributes attributes{};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes(
            display, (::Window) reinterpret_cast<uintptr_t>(editorWindow), &attributes) == 0)
        return false;
    return attributes.map_state == IsViewable;
}

juce::String missingWebViewRuntime()
{
    // JUCE opens these by their unversioned names, which only the development packages install;
    // looked up, not opened (see ZkLibraryLookup_linux.cpp)
    const auto search = systemLibrarySearch();
    auto found = [&search](std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            if (findLibrary(name, search) == juce::File()) return false;
        return true;
    };
    if ((found({"libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so"}) ||
         found({"libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so"})) &&
        found({"libgtk-3.so", "libglib-2.0.so"}))
        return {};
    return "The editor needs WebKitGTK 4.1: install the package libwebkit2gtk-4.1-dev.";
}

juce::String pageStartingText()
{
    return "The page is still starting: it shows here as soon as it has loaded.";
}

namespace
{
// JUCE's web view runs WebKit in a child process: this program, or JUCE's helper that loads this
// plug-in, started again with "--juce-gtkwebkitfork-child". When the editor closes, JUCE asks the
// child to quit, waits 1.5 s, then sends it SIGTERM and loops on kill and waitpid until waitpid
// reports a normal exit. A child ended by the signal never reports one, so the host's (or the
// standalone program's) message thread would spin there for ever. WebKit's own shutdown takes
// longer than 1.5 s on a busy machine; in the child, SIGTERM therefore ends the process with a
// normal exit status. Set up while the binary loads, before JUCE's code runs in the child.
constexpr char webViewChildFlag[] = "--juce-gtkwebkitfork-child";

void exitOnTerm(int)
{
    _exit(0);
}

/** Reads a /proc file (whose size reads as 0) into `buffer` without allocating; returns the
    number of bytes read, the buffer NUL-ended after them. */
size_t readProcFile(const char* path, char* buffer, size_t capacity)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t length = 0;
    while (length < capacity - 1)
    {
        const auto got = ::read(fd, buffer + length, capacity - 1 - length);
        if (got <= 0) break;
        length += (size_t)got;
    }
    ::close(fd);
    buffer[length] = '\0';
    return length;
}

/** The argument after JUCE's web view child flag in a NUL-separated argument list (`after` 1 for
    the next one), or nullptr when the flag is not there. */
const char* argumentAfterFlag(const char* arguments, size_t length, int after)
{
    for (size_t start = 0; start < length; start += std::strlen(arguments + start) + 1)
        if (std::strcmp(arguments + start, webViewChildFlag) == 0)
        {
            for (int i = 0; i < after && start < length; ++i)
                start += std::strlen(arguments + start) + 1;
            return start < length ? arguments + start : nullptr;
        }
    return nullptr;
}

} // namespace

bool isWebViewChild()
{
    static const bool child = []
    {
        static char arguments[16384];
        const auto length = readProcFile("/proc/self/cmdline", arguments, sizeof(arguments));
        return argumentAfterFlag(arguments, length, 0) != nullptr;
    }();
    return child;
}

namespace
{
[[maybe_unused]] const bool webViewChildExitsOnTerm = []
{
    if (!isWebViewChild()) return false;
    struct sigaction action = {};
    action.sa_handler = exitOnTerm;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0) return false;
    // A host that crashes or is killed never says goodbye: the child would go on for ever, reading
    // the end of its closed pipe at full load. It gets SIGTERM when the thread that started it
    // ends, and goes at once when that has already happened.
    const auto parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(0);
    return true;
}();

/** The web view processes whose pipes are held (message thread only). */
std::set<int>& heldChildren()
{
    static std::set<int> pids;
    return pids;
}

/** A web view process's pipe end given as its argument `after` places after the flag (1 the end
    it reads commands from, 2 the end it writes to this process on), or -1 when `pid` is no web
    view process. */
int webViewPipeEnd(int pid, int after)
{
    char arguments[16384];
    const auto path = "/proc/" + juce::String(pid) + "/cmdline";
    const auto length = readProcFile(path.toRawUTF8(), arguments, sizeof(arguments));
    const char* end = argumentAfterFlag(arguments, length, after);
    if (end == nullptr || *end == '\0' || std::strspn(end, "0123456789") != std::strlen(end)) return -1;
    return std::atoi(end);
}

/** What /proc/<pid>/fd/<fd> links to ("pipe:[inode]" for a pipe), empty when unreadable. */
juce::String fdTarget(int pid, int fd)
{
    char target[64];
    const auto path = "/proc/" + juce::String(pid) + "/fd/" + juce::String(fd);
    const auto length = ::readlink(path.toRawUTF8(), target, sizeof(target) - 1);
    if (length <= 0) return {};
    return juce::String(target, (size_t)length);
}

/** This process's descriptor, open for writing, of the pipe that a web view process reads
    commands from (its argument after the flag), or -1. */
int writerToChild(int pid)
{
    const int end = webViewPipeEnd(pid, 1);
    if (end < 0) return -1;
    const auto pipe = fdTarget(pid, end);
    if (!pipe.startsWith("pipe:")) return -1;
    for (const auto& entry : juce::File("/proc/self/fd").findChildFiles(juce::File::findFiles, false))
    {
        const int own = entry.getFileName().getIntValue();
        if (fdTarget((int)::getpid(), own) != pipe) continue;
        const int flags = ::fcntl(own, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) return own;
    }
    return -1;
}

/** Bytes queued in a pipe and its capacity, through one of its descriptors. */
bool pipeFill(int fd, int& queued, int& capacity)
{
    capacity = ::fcntl(fd, F_GETPIPE_SZ);
    return capacity > 0 && ::ioctl(fd, FIONREAD, &queued) == 0;
}

/** Whether `pid`, a child of this process, has ended (it is left for its parent to reap). */
bool childEnded(int pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}
} // namespace

WebViewPipeHolder::WebViewPipeHolder() {}

bool WebViewPipeHolder::processEnded(const juce::Component& webView) const
{
    // JUCE embeds the process's window as the web view's one child once the process has answered
    // its first request; without it the process could not start (and JUCE has already reaped it)
    if (webView.getNumChildComponents() == 0) return true;
    return held.child > 0 && childEnded(held.child);
}

bool WebViewPipeHolder::childKeepsUp() const
{
    int queued = 0, capacity = 0;
    if (held.toChild < 0 || !pipeFill(held.toChild, queued, capacity)) return true;
    return queued < capacity / 2;
}

void WebViewPipeHolder::beforeClose()
{
    if (held.child <= 0 || childEnded(held.child)) return;
    ::kill(held.child, SIGCONT);
    int queued = 0, capacity = 0;
    // JUCE's request to quit is a few dozen bytes; a pipe without that much room is not being read
    if (held.toChild >= 0 && pipeFill(held.toChild, queued, capacity) && capacity - queued < 1024)
        ::kill(held.child, SIGKILL);
}

void WebViewPipeHolder::tryToHold()
{
    if (held.fd >= 0) return;
    // the web view forks its process on the message thread: that thread's children
    const auto children =
        juce::StringArray::fromTokens(juce::File("/proc/thread-self/children").loadFileAsString(), " \n", "");
    for (int i = children.size(); --i >= 0;)
    {
        const int pid = children[i].getIntValue();
        if (pid <= 0 || heldChildren().count(pid) != 0) continue;
        const int end = webViewPipeEnd(pid, 2);
        if (end < 0) continue;
        const auto path = "/proc/" + juce::String(pid) + "/fd/" + juce::String(end);
        held.fd = ::open(path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (held.fd < 0) continue;
        held.child = pid;
        held.toChild = writerToChild(pid);
        heldChildren().insert(pid);
        return;
    }
}

WebViewPipeHolder::~WebViewPipeHolder()
{
    if (held.fd < 0) return;
    ::close(held.fd);
    heldChildren().erase(held.child);
}

} // namespace zk::editorPlatform
