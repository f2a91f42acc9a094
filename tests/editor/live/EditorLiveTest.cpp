// The editor with its real web view and page, in a shared library of its own: JUCE's web view child
// is the helper JUCE writes out, which loads the binary the web view lives in (this library) and
// runs WebKit there, as it does for a plug-in. LiveRunner.cpp loads the library and calls
// zkEditorLiveTest on a private X display.
//
// What it checks, in order, as a host's process would see it:
//   - the page loads and says "ready"; this process (the host) maps none of the web view's
//     libraries before, while or after the editor is open;
//   - every state message tells the page whether its window is really on the screen: with the
//     window unmapped (a host hiding its plug-in window, a minimised window) the page sees shown
//     false once and then no more messages; mapped again, shown true and the usual stream;
//   - a page that is slow to start (its web view process held up) is said to be still starting,
//     and shown once it has started; a web view process that ends before its page has started is
//     said to have stopped, with nothing to install.
// The page's side is read back through the web view (a listener of the test's own on "zkState").

#include "Plugin.h"
#include "ZkShellEditor.h"
#include "editor/MappedLibraries.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>

#include <functional>
#include <iostream>

namespace
{
// JUCE installs its X error handler only in applications (see WebViewTest.cpp)
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

/** Steps run one after the other on the message thread; each waits (polling every 100 ms, within
    its own bound) until its condition holds, and the run stops at the first failure. */
class LiveTest final : private juce::Timer
{
public:
    int failures = 0;

    void start()
    {
        expectNoWebViewLibraries("before the editor opens");
        openEditor();
        if (shell == nullptr) return fail("the processor's editor is not the shell's");
        if (failures == 0) startTimer(100);
    }

private:
    using Step = std::function<bool()>; ///< true once done

    struct Named
    {
        const char* what;
        int boundSeconds;
        Step step;
    };

    juce::var seen; ///< the page's record of the `shown` values it received, as last read
    bool reading = false;
    int countWhenHidden = 0;
    int stepTicks = 0;
    size_t current = 0;

    /** Asks the page for its record; `seen` follows once the answer is in. */
    void readSeen()
    {
        if (reading || editor == nullptr || shell->getWebView() == nullptr) return;
        reading = true;
        shell->getWebView()->evaluateJavascript("JSON.stringify(window.zkSeen || null)",
                                                [this](juce::WebBrowserComponent::EvaluationResult result)
                                                {
                                                    reading = false;
                                                    if (const auto* value = result.getResult())
                                                        seen = juce::JSON::parse(value->toString());
                                                });
    }

    int seenCount() const { return seen.isArray() ? seen.size() : -1; }
    bool seenLast(bool value) const { return seenCount() > 0 && (bool)seen[seenCount() - 1] == value; }

    /** The editor's top-level X window, mapped or unmapped from a connection of the test's own,
        as a host or a window manager does it. */
    void mapEditorWindow(bool map)
    {
        auto* peer = editor->getPeer();
        Display* x = XOpenDisplay(nullptr);
        if (peer == nullptr || x == nullptr) return fail("no window to map or unmap");
        const auto window = (Window) reinterpret_cast<uintptr_t>(peer->getNativeHandle());
        if (map)
            XMapWindow(x, window);
        else
            XUnmapWindow(x, window);
        XSync(x, False);
        XCloseDisplay(x);
    }

    void expectNoWebViewLibraries(const char* when)
    {
        const auto mapped = zk::test::webViewLibrariesMapped();
        if (!mapped.isEmpty())
            fail(juce::String("the host's process maps ") + mapped.joinIntoString(" ") + " " + when);
    }

    void fail(const juce::String& what)
    {
        std::cerr << "editor live test: " << what << std::endl;
        ++failures;
    }

    const std::vector<Named> steps{
        {"the page saying ready", 120, [this] { return shell->isPageReady(); }},
        {"a listener of the test's own on the page", 30,
         [this]
         {
             expectNoWebViewLibraries("while the editor shows the page");
             shell->getWebView()->evaluateJavascript(
                 "window.zkSeen = []; window.__JUCE__.backend.addEventListener('zkState', (m) => "
                 "window.zkSeen.push(m.shown)); 1");
             return true;
         }},
        {"state messages saying shown", 30,
         [this]
         {
             readSeen();
             if (seenCount() < 5) return false;
             for (int i = 0; i < seenCount(); ++i)
                 if (!(bool)seen[i]) fail("a message said not shown while the window was on the screen");
             mapEditorWindow(false);
             return true;
         }},
        {"a message saying not shown once the window is unmapped", 30,
         [this]
         {
             readSeen();
             if (!seenLast(false)) return false;
             countWhenHidden = seenCount();
             stepTicks = 0;
             return true;
         }},
        {"two seconds without a message while hidden", 30,
         [this]
         {
             readSeen();
             if (++stepTicks < 20) return false;
             if (seenCount() != countWhenHidden)
                 fail(juce::String(seenCount() - countWhenHidden) + " messages reached the hidden page");
             mapEditorWindow(true);
             return true;
         }},
        {"messages saying shown again once the window is mapped", 30,
         [this]
         {
             readSeen();
             if (seenCount() < countWhenHidden + 5) return false;
             if (!(bool)seen[countWhenHidden]) fail("the first message after mapping did not say shown");
             for (int i = countWhenHidden; i < seenCount(); ++i)
                 if (!(bool)seen[i]) fail("a message after mapping said not shown");
             editor.reset();
             processor.reset();
             expectNoWebViewLibraries("after the editor closed");
             openEditor();
             return true;
         }},
        // a page that is slow to start: its web view process held up (stopped) at once
        {"a second editor's web view process, stopped", 30, [this] { return stopWebViewProcess(); }},
        {"the slow page said to be still starting", 60,
         [this] { return shell->problemText() == zk::editorPlatform::pageStartingText(); }},
        {"the slow page shown after all once its process goes on", 120,
         [this]
         {
             if (webViewProcess > 0)
             {
                 ::kill(webViewProcess, SIGCONT);
                 webViewProcess = -1;
             }
             if (!shell->isPageReady() || shell->problemText().isNotEmpty()) return false;
             editor.reset();
             processor.reset();
             openEditor();
             return true;
         }},
        // a web view process that ends before the page has started
        {"a third editor's web view process, stopped", 30, [this] { return stopWebViewProcess(); }},
        {"the third page said to be still starting", 60,
         [this] { return shell->problemText() == zk::editorPlatform::pageStartingText(); }},
        {"the page said to have stopped once its process has ended", 30,
         [this]
         {
             if (webViewProcess > 0)
             {
                 ::kill(webViewProcess, SIGKILL);
                 webViewProcess = -1;
             }
             if (!shell->problemText().contains("stopped responding")) return false;
             if (shell->problemText().contains("install")) fail("the line names something to install");
             editor.reset();
             processor.reset();
             expectNoWebViewLibraries("after the third editor closed");
             return true;
         }},
    };

    int webViewProcess = -1;

    void openEditor()
    {
        processor = std::make_unique<zk::ShellProcessor>(vell::makeDescription());
        editor.reset(processor->createEditor());
        shell = dynamic_cast<zk::ShellEditor*>(editor.get());
        editor->addToDesktop(0);
        editor->setVisible(true);
    }

    /** Stops the web view's process (JUCE's child, started by this thread) once the editor has
        made its web view; true when done. */
    bool stopWebViewProcess()
    {
        if (shell == nullptr || shell->getWebView() == nullptr) return false;
        const auto children = juce::StringArray::fromTokens(
            juce::File("/proc/thread-self/children").loadFileAsString(), " \n", "");
        for (const auto& child : children)
        {
            const int pid = child.getIntValue();
            juce::MemoryBlock arguments; // NUL-separated
            juce::File("/proc/" + child + "/cmdline").loadFileAsData(arguments);
            arguments.append("", 1);
            const juce::String flag("--juce-gtkwebkitfork-child");
            bool isWebView = false;
            for (const char* a = static_cast<const char*>(arguments.getData());
                 a < static_cast<const char*>(arguments.getData()) + arguments.getSize() - 1;
                 a += std::strlen(a) + 1)
                isWebView = isWebView || flag == a;
            if (pid > 0 && isWebView && ::kill(pid, SIGSTOP) == 0)
            {
                webViewProcess = pid;
                return true;
            }
        }
        return false;
    }

    void timerCallback() override
    {
        const auto& step = steps[current];
        if (step.step())
        {
            std::cout << "editor live test: " << step.what << ": done" << std::endl;
            stepTicks = 0;
            ++current;
        }
        else if (++ticksInStep > step.boundSeconds * 10)
        {
            fail(juce::String(step.what) + " did not happen within " + juce::String(step.boundSeconds) +
                 " s (the page's record: " + juce::JSON::toString(seen, true) + ")");
        }
        else
        {
            return;
        }
        ticksInStep = 0;
        if (failures > 0 || current == steps.size())
        {
            stopTimer();
            if (webViewProcess > 0) ::kill(webViewProcess, SIGCONT);
            editor.reset();
            processor.reset();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    int ticksInStep = 0;
    std::unique_ptr<zk::ShellProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    zk::ShellEditor* shell = nullptr;
};
} // namespace

extern "C" __attribute__((visibility("default"))) int zkEditorLiveTest()
{
    juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler(ignoreXError);
    int failures = 0;
    {
        LiveTest test;
        test.start();
        juce::MessageManager::getInstance()->runDispatchLoop();
        failures = test.failures;
    }
    std::cout << "editor live test: " << (failures == 0 ? "passed" : "FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
