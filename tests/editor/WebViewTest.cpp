// The real web view component, made only once the editor is on screen, and a page that never says
// "ready" replaced by a line of advice until it does. In this console program the web view cannot
// start its WebKit process (JUCE's helper cannot load a test program): the very case of a web view
// that cannot start, whose pipe to the dead process must not end the program.

#include "EditorRig.h"

#include <X11/Xlib.h>

using zk::test::EditorRig;

namespace
{
// JUCE installs its X error handler only in applications; without a window manager a console
// program's first window draws a harmless error that Xlib's default handler would end it for.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

TEST(WebView, MadeOnlyOnceShownAndAdviceWhenThePageIsSilent)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.timerCallback();
    EXPECT_EQ(editor.getWebView(), nullptr); // not on screen: no web view, nothing started

    XSetErrorHandler(ignoreXError);
    editor.addToDesktop(0);
    editor.setVisible(true);
    ASSERT_TRUE(editor.isShowing());
    editor.timerCallback();
    auto* view = editor.getWebView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getParentComponent(), &editor);
    EXPECT_EQ(view->getBounds(), editor.getLocalBounds());
    EXPECT_TRUE(editor.problemText().isEmpty());

    // the page never answers (the tick that made the web view was the first of the wait)
    for (int i = 2; i < zk::ShellEditor::readyTimeoutTicks; ++i)
        editor.timerCallback();
    EXPECT_TRUE(editor.problemText().isEmpty());
    editor.timerCallback();
    EXPECT_TRUE(editor.problemText().contains("libwebkit2gtk-4.1-dev")) << editor.problemText();
    EXPECT_EQ(view->getParentComponent(), nullptr);

    // a page that was only slow is shown after all, and answered
    rig.request(R"({"t":"ready"})");
    editor.timerCallback();
    EXPECT_TRUE(editor.problemText().isEmpty());
    EXPECT_EQ(view->getParentComponent(), &editor);
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(editor.getWebView(), view);
    rig.sent.clear();
    rig.editor->setStateSink({}); // now through the web view to the dead process
    editor.timerCallback();
    rig.editor.reset();
}
