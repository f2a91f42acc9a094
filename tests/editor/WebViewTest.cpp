// The real web view component, made only once the editor is on screen, and a page that never says
// "ready" replaced by a line until it does. In this console program the web view cannot start its
// WebKit process (JUCE's helper cannot load a test program): the very case of a web view whose
// process ended, whose pipe to the dead process must not end the program. Through all of it this
// process maps none of the web view's libraries, which only its child may load.

#include "EditorRig.h"
#include "MappedLibraries.h"
#include "ZkLibraryLookup_linux.h"

#include <X11/Xlib.h>

#include <cstdlib>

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
    EXPECT_EQ(zk::test::webViewLibrariesMapped(), juce::StringArray());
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
    EXPECT_EQ(zk::test::webViewLibrariesMapped(), juce::StringArray()); // JUCE asked for them: looked up only

    // the page never answers (the tick that made the web view was the first of the wait)
    for (int i = 2; i < zk::ShellEditor::readyTimeoutTicks; ++i)
        editor.timerCallback();
    EXPECT_TRUE(editor.problemText().isEmpty());
    editor.timerCallback();
    // the libraries are there, the process ended: no advice to install anything
    EXPECT_TRUE(editor.problemText().contains("stopped responding")) << editor.problemText();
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
    EXPECT_EQ(zk::test::webViewLibrariesMapped(), juce::StringArray());
}

// Run by webkit-hidden.sh, in a mount namespace where WebKit's library files are empty.
TEST(WebView, LibrariesThatCannotBeFoundGiveTheAdviceAtOnce)
{
    if (std::getenv("ZK_WEBKIT_HIDDEN") == nullptr) GTEST_SKIP() << "only with WebKit's libraries hidden";
    EXPECT_TRUE(zk::editorPlatform::missingWebViewRuntime().contains("libwebkit2gtk-4.1-dev"));
    EditorRig rig;
    auto& editor = *rig.editor;
    XSetErrorHandler(ignoreXError);
    editor.addToDesktop(0);
    editor.setVisible(true);
    editor.timerCallback();
    EXPECT_EQ(editor.getWebView(), nullptr);
    EXPECT_EQ(editor.problemText(),
              "The editor needs WebKitGTK 4.1: install the package libwebkit2gtk-4.1-dev.");
    EXPECT_EQ(zk::test::webViewLibrariesMapped(), juce::StringArray());
}

TEST(LibraryLookup, FindsWhatTheDynamicLinkerWouldWithoutLoadingIt)
{
    using namespace zk::editorPlatform;
    const auto system = systemLibrarySearch();
    const auto libc = findLibrary("libc.so.6", system);
    ASSERT_TRUE(libc.existsAsFile());
    EXPECT_FALSE(cacheEntriesFor(system.cache, "libc.so.6").isEmpty());
    EXPECT_EQ(findLibrary("libzk-no-such-library.so", system), juce::File());
    EXPECT_EQ(findLibrary("", system), juce::File());

    // a folder of LD_LIBRARY_PATH comes first; a file there that is no library for this machine
    // is passed over, as the dynamic linker passes it
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto fake = folder.getFile().getChildFile("libc.so.6");
    ASSERT_TRUE(fake.replaceWithText("not a library"));
    LibrarySearch search = system;
    search.firstFolders.insert(0, folder.getFile().getFullPathName());
    EXPECT_EQ(findLibrary("libc.so.6", search), libc);
    ASSERT_TRUE(fake.deleteFile() && libc.copyFileTo(fake));
    EXPECT_EQ(findLibrary("libc.so.6", search), fake);
    EXPECT_EQ(findLibrary(fake.getFullPathName(), LibrarySearch{}), fake);

    // a cache that is not one, or is cut short, names nothing
    const auto cache = folder.getFile().getChildFile("ld.so.cache");
    juce::MemoryBlock real;
    ASSERT_TRUE(system.cache.loadFileAsData(real));
    for (const size_t size : {(size_t)0, (size_t)30, (size_t)60, real.getSize() / 2})
    {
        ASSERT_TRUE(cache.replaceWithData(real.getData(), size));
        EXPECT_TRUE(cacheEntriesFor(cache, "libc.so.6").isEmpty() || size == real.getSize() / 2) << size;
    }
    EXPECT_FALSE(isWebViewLibrary("libc.so.6"));
    EXPECT_TRUE(isWebViewLibrary("libgtk-3.so"));
    EXPECT_FALSE(isWebViewChild());
}
