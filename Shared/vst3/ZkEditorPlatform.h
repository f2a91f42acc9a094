#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace juce
{
class Component;
}

namespace zk::editorPlatform
{

/** The part of the host program's executable name the data folder is named by: the file name
    (after the last separator), cut before its last dot unless that dot is its first character,
    with only ASCII letters and digits kept, at most 40 of them. "C:\Program Files\Host\Host App
    12.exe" gives "HostApp12". */
juce::String hostNameForDataFolder(const juce::String& hostPath);

/** The calling thread's DPI awareness as Windows numbers it (-1 invalid, 0 unaware, 1 system,
    2 per monitor); -1 where there is no such thing. */
int dpiAwareness();

/** The base of the web view's data folder: the user's roaming application-data folder on
    Windows (an empty path when it cannot be found), the user's configuration folder elsewhere
    ($XDG_CONFIG_HOME, else ~/.config). */
juce::File applicationDataFolder();

/** The web view's data folder for this host program and DPI mode:
    base / vendor (JucePlugin_Manufacturer) / "WebView" / (host name + "-dpi" + awareness). Not
    created here. */
juce::File webViewDataFolder();

/** Widths in physical pixels of the host's window for the editor, of the web view's own window
    and of the page's drawing surface inside it. */
struct WindowWidths
{
    int host = 0;
    int view = 0;
    int surface = 0;
};

/** The three widths below the editor's native window, or nothing when the web view's windows
    are not found. Only Windows' WebView2 has such windows; elsewhere this is always nothing, so
    the visible share of the page stays whole. */
std::optional<WindowWidths> measureWebViewWindows(void* editorWindow);

/** Whether the editor's native window (a JUCE peer's handle) is really on the screen: mapped
    together with every window it sits in on X11 (a host that hides or unmaps its plug-in window,
    a minimised or withdrawn top-level window), visible and not minimised on Windows. False for
    a null handle. Message thread; one round trip to the window system, no allocation. */
bool windowIsShown(void* editorWindow);

/** While it lives, a write to a pipe whose reader is gone fails on this thread instead of ending
    the whole program with SIGPIPE. JUCE's Linux web view talks to its WebKit process through
    pipes: when that process cannot start or dies, the host must not die with it. A SIGPIPE the
    guarded code causes is taken back; the thread's signal mask is restored. Does nothing on
    Windows. */
class PipeGuard
{
public:
    PipeGuard();
    ~PipeGuard();
    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;

private:
    /** The thread's signal mask before (a POSIX sigset_t, held as bytes so that this header
        needs no POSIX type) and whether a SIGPIPE was pending already. Unused on Windows. */
    struct Saved
    {
        alignas(8) unsigned char mask[128];
        bool alreadyPending;
    };
    [[maybe_unused]] Saved saved;
};

/** Keeps the pipe on which the web view's WebKit process talks to this process from ever reading
    as closed. JUCE's Linux web view reads that pipe on a thread of its own and, once the WebKit
    process has ended (crashed, killed, or gone with the host's windows), reads end-of-file for
    ever: a thread at full load, and an editor that never finishes closing because the web view
    waits for that thread (the host hangs). A second writer held here keeps the pipe open, so the
    reads find nothing instead and the thread sees the request to stop. The web view starts its
    process once it is on the screen, on the message thread: call tryToHold() there (cheap) until
    it holds; delete the holder after the web view. Does nothing elsewhere than Linux. */
class WebViewPipeHolder
{
public:
    WebViewPipeHolder();
    ~WebViewPipeHolder();
    WebViewPipeHolder(const WebViewPipeHolder&) = delete;
    WebViewPipeHolder& operator=(const WebViewPipeHolder&) = delete;

    /** Looks for a web view process started by the calling thread that no other holder holds
        and takes a writer of its pipe; does nothing once holding. */
    void tryToHold();

    /** Whether a writer is held (a web view process was found). */
    bool holding() const noexcept { return held.fd >= 0; }

    /** Whether the web view process takes what this process writes to it: false once the pipe
        to it is more than half full (the process has stopped reading: stuck, stopped, or busy
        for seconds). JUCE's writes to that pipe block the message thread when it is full, so
        regular messages are held back while this is false. True when nothing is held. */
    bool childKeepsUp() const;

    /** Makes the web view's goodbye to its process bounded; call just before the web view is
        deleted. JUCE then writes a request to quit (blocking), waits 1.5 s and sends SIGTERM,
        then waits for the process without a limit. A stopped process is continued so that it
        can go; one that no longer reads its pipe (it could never take the request) is killed,
        so that the write fails at once instead of blocking for ever. */
    void beforeClose();

    /** Whether the web view's process has ended, or never started (`webView` the web view the
        holder was made for). False on Windows, whose web view reports nothing of the kind. */
    bool processEnded(const juce::Component& webView) const;

private:
    struct Held
    {
        int fd = -1;      ///< the writer held
        int child = -1;   ///< the web view process the writer belongs to
        int toChild = -1; ///< this process's end of the pipe the web view writes to the child on (JUCE's)
    };
    Held held;
};

/** One line for the user when the web view cannot run here (what to install), empty when the
    parts it loads are present. Checked without starting or loading anything in this process. */
juce::String missingWebViewRuntime();

/** The line shown while a page whose web view process runs has not said "ready" for some
    seconds (what the user may do on this system). */
juce::String pageStartingText();

} // namespace zk::editorPlatform
