// The web view's native window (on Linux an X window that JUCE embeds in the editor) keeps to the
// editor when only the editor's place in its window changes, as when the standalone program's
// input-mute banner hides or shows and moves the editor up or down without resizing it. A plain X
// window stands in for the web view's, which this console program cannot start.

#include "Plugin.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <utility>

namespace
{
// JUCE installs its X error handler only in applications (see WebViewTest.cpp)
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

TEST(EmbeddedWindows, FollowTheEditorWhenItMovesWithoutResizing)
{
    XSetErrorHandler(ignoreXError);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window foreign = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
    XSync(x, False);

    zk::ShellProcessor processor(vell::makeDescription());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    constexpr int banner = 30; // the standalone program's banner above the editor
    juce::Component window;
    window.setBounds(0, 0, editor->getWidth(), editor->getHeight() + banner);
    window.addAndMakeVisible(*editor);
    editor->setTopLeftPosition(0, banner);
    window.addToDesktop(0);
    window.setVisible(true);

    juce::XEmbedComponent embedded(foreign, false);
    editor->addAndMakeVisible(embedded);
    embedded.setBounds(10, 20, 50, 50);

    // where the X window that JUCE has put the foreign one in sits in the program's window
    auto placed = [&]
    {
        XSync(x, False);
        Window root = 0, host = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(x, foreign, &root, &host, &children, &count);
        if (children != nullptr) XFree(children);
        XWindowAttributes attributes{};
        if (host == root || XGetWindowAttributes(x, host, &attributes) == 0) return std::pair{-1, -1};
        return std::pair{attributes.x, attributes.y};
    };
    EXPECT_EQ(placed(), std::pair(10, 20 + banner));
    editor->setTopLeftPosition(0, 0); // the banner hides
    EXPECT_EQ(placed(), std::pair(10, 20));
    editor->setTopLeftPosition(0, banner); // and shows again
    EXPECT_EQ(placed(), std::pair(10, 20 + banner));
    window.setTopLeftPosition(40, 40); // the window itself moving changes nothing inside it
    EXPECT_EQ(placed(), std::pair(10, 20 + banner));

    editor->removeChildComponent(&embedded);
    window.removeChildComponent(editor.get());
    editor.reset(); // and the follower goes with the editor
    XDestroyWindow(x, foreign);
    XCloseDisplay(x);
}
