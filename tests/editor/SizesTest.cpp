// Window sizes: the opening scale against the display's work area, the stored scale, the size
// limits, the page's "zoom", and the visible-part measurement's arithmetic. Runs on a private
// X display with one 1366 x 728 screen (with-xvfb.sh), so the real display limit is 1.118.

#include "EditorRig.h"
#include "ZkEditorPlatform.h"

#include <cmath>

using zk::ShellEditor;
using zk::test::EditorRig;

namespace
{
// A work area with its corner at the origin; the cases vary only its size.
juce::Rectangle<int> area(int w, int h)
{
    return {0, 0, w, h};
}

// Takes the same two steps for a 900 x 560 design: first the largest scale the work area allows,
// then the stored scale judged against it. Each side is rounded by itself, so 1.597 gives 1437 x
// 894.
juce::Point<int> openingSize(double stored, juce::Rectangle<int> workArea)
{
    const double s = ShellEditor::openingScale(stored, ShellEditor::scaleLimitFor(workArea, 900, 560));
    return {juce::roundToInt(900 * s), juce::roundToInt(560 * s)};
}

} // namespace

TEST(EditorSizes, OpeningSizeOnTwoWorkAreas)
{
    struct Case
    {
        double stored;
        juce::Rectangle<int> workArea;
        juce::Point<int> size;
    };
    // A stored scale outside 0.4 to 2, or NaN, is replaced by 1 and not pulled to the nearer
    // bound: 2.5 on the small screen opens at 900 wide, not at the 1006 the display would allow.
    // The display's limit comes after that, here 0.86 of the height: 0.86 x 1040 / 560 = 1.597.
    // The floor of 0.4 is applied last and wins even where the window then exceeds the work area.
    const Case cases[] = {
        {1.25, area(1920, 1040), {1125, 700}},
        {1.25, area(1366, 728), {1006, 626}}, // the display's 1.118 wins
        {0.0, area(1920, 1040), {900, 560}},  // never had an editor
        {2.5, area(1920, 1040), {900, 560}},  // out of range
        {2.0, area(2560, 1440), {1800, 1120}},
        {2.0, area(1920, 1040), {1437, 894}}, // the display's 1.597
        {0.39, area(1920, 1040), {900, 560}},
        {0.4, area(1920, 1040), {360, 224}},
        {2.5, area(1366, 728), {900, 560}},
        {std::nan(""), area(1920, 1040), {900, 560}},
        {1.0, area(800, 480), {663, 413}}, // a small display: below 1
        {1.0, area(300, 200), {360, 224}}, // never below 0.4
        {1.0, area(0, 0), {360, 224}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingSize(c.stored, c.workArea), c.size) << c.stored << " on " << c.workArea.toString();
    // Without a design size there is nothing to divide by, so the limit is a plain 1.
    EXPECT_EQ(ShellEditor::scaleLimitFor(area(1920, 1040), 0, 0), 1.0); // no design size
}

TEST(EditorSizes, OpensAtTheStoredScaleWithinThisDisplay)
{
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(main, nullptr);
    // The sizes below hold for this screen alone, so on any other the test stops here instead of
    // reporting wrong sizes.
    ASSERT_EQ(main->userArea.getWidth(), 1366) << "run under with-xvfb.sh";
    ASSERT_EQ(main->userArea.getHeight(), 728);

    const std::pair<double, juce::Point<int>> cases[] = {
        {0.0, {900, 560}}, {1.25, {1006, 626}}, {0.75, {675, 420}}, {2.5, {900, 560}}, {0.2, {900, 560}}};
    for (const auto& [stored, size] : cases)
    {
        zk::ShellProcessor processor(vell::makeDescription());
        // Has to be stored before the editor is made, as the editor takes its opening size from it
        // while it is constructed.
        processor.winScale.store(stored);
        ShellEditor editor(processor);
        EXPECT_EQ(juce::Point<int>(editor.getWidth(), editor.getHeight()), size) << stored;
        // The scale kept is the one of the whole-pixel width: a stored 1.25 opens at 1006 wide and
        // becomes 1006 / 900, slightly under the display's 1.118. A refused 2.5 is overwritten
        // with 1.
        EXPECT_DOUBLE_EQ(processor.winScale.load(), size.x / 900.0); // written back at once
        EXPECT_NEAR(editor.maxScaleForDisplay(), 0.86 * 728 / 560, 1e-12);
    }
}

TEST(EditorSizes, LimitsAndANarrowEditor)
{
    EditorRig rig;
    auto* constrainer = rig.editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // The limits are the scales 0.4 and 2 times the 900 x 560 design.
    EXPECT_EQ(constrainer->getMinimumWidth(), 360);
    EXPECT_EQ(constrainer->getMinimumHeight(), 224);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1120);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 900.0 / 560.0);
    EXPECT_TRUE(rig.editor->isResizable());

    rig.editor->setSize(720, 448);
    EXPECT_DOUBLE_EQ(rig.processor.winScale.load(), 0.8);
    // setSize goes past the constrainer, as a host may. A width of 50 is taken for a window being
    // hidden and leaves the stored 0.8 alone, so the editor can reopen at its real size.
    rig.editor->setSize(50, 31); // a host squeezing the window while it hides it
    EXPECT_DOUBLE_EQ(rig.processor.winScale.load(), 0.8);
    rig.editor->setSize(51, 32);
    // From 51 on the width counts again, and 51 / 900 is stored as it is, without being raised to
    // the 0.4 at which a stored scale starts to be accepted.
    EXPECT_DOUBLE_EQ(rig.processor.winScale.load(), 51 / 900.0);
}

TEST(EditorSizes, ZoomWithinItsLimitsAndTheDisplays)
{
    struct Case
    {
        const char* request;
        juce::Point<int> size; ///< from 900 x 560
    };
    // The page's zoom has a floor of its own, 0.5, above the 0.4 allowed for a stored scale: 0.3
    // gives 450 x 280. Unlike "set", it takes no boolean. A refused request leaves the size at 900
    // x 560.
    const Case cases[] = {
        {R"({"t":"zoom","v":1.25})", {1006, 626}}, // beyond this display's 1.118
        {R"({"t":"zoom","v":1.1})", {990, 616}},
        {R"({"t":"zoom","v":0.3})", {450, 280}}, // below the minimum of 0.5
        {R"({"t":"zoom","v":1})", {900, 560}},
        {R"({"t":"zoom","v":0.75})", {675, 420}},
        {R"({"t":"zoom","v":true})", {900, 560}}, // not a number
        {R"({"t":"zoom","v":"1.1"})", {900, 560}},
        {R"({"t":"zoom"})", {900, 560}},
        {R"({"t":"Zoom","v":0.75})", {900, 560}},
    };
    for (const auto& c : cases)
    {
        EditorRig rig;
        // Placed away from the origin, so that a zoom which also moved the editor would fail the
        // comparison of the bounds.
        rig.editor->setTopLeftPosition(30, 40);
        rig.request(c.request);
        EXPECT_EQ(rig.editor->getBounds(), juce::Rectangle<int>(30, 40, c.size.x, c.size.y)) << c.request;
        EXPECT_DOUBLE_EQ(rig.processor.winScale.load(), c.size.x / 900.0) << c.request;
    }
}

TEST(EditorSizes, ClosingDuringADragEndsItsGesture)
{
    EditorRig rig;
    rig.request(R"({"t":"grab","id":"feedback","v":true})");
    rig.request(R"({"t":"set","id":"feedback","v":60})");
    rig.request(R"({"t":"grab","id":"mix","v":true})");
    rig.request(R"({"t":"grab","id":"div","v":true})");
    rig.request(R"({"t":"grab","id":"div","v":false})");
    // Ends just the two drags still open, feedback and then mix. The one on div has had its end
    // and must not get a second.
    rig.editor.reset();
    const std::vector<std::string> expected{"begin feedback", "begin mix",    "begin div",
                                            "end div",        "end feedback", "end mix"};
    EXPECT_EQ(rig.gestures.log, expected);
    EXPECT_FLOAT_EQ(rig.value("feedback"), 60.0f);
}

TEST(EditorSizes, AReopenedEditorStartsAfreshAtTheScaleTheLastOneLeft)
{
    EditorRig rig;
    rig.request(R"({"t":"ready"})");
    rig.request(R"({"t":"zoom","v":0.75})");
    rig.request(R"({"t":"grab","id":"mix","v":true})");
    // The destructor sends the "end mix" that the page no longer can.
    rig.editor.reset(); // the host closes the window during a drag

    rig.editor = std::make_unique<ShellEditor>(rig.processor);
    // The sink was set on the old editor, so the new one needs its own to be heard.
    rig.editor->setStateSink([&rig](const juce::var& message) { rig.sent.push_back(message); });
    // Removes the first page's messages, so that the check for silence below sees only what the
    // new editor sends.
    rig.sent.clear();
    EXPECT_EQ(rig.editor->getBounds().getWidth(), 675);
    EXPECT_EQ(rig.editor->getBounds().getHeight(), 420);
    // Readiness belongs to the editor and not to the processor: only the scale, 0.75 x 900 = 675,
    // is carried over.
    EXPECT_FALSE(rig.editor->isPageReady());
    EXPECT_DOUBLE_EQ(rig.editor->webViewScale(), 1.0);
    // Called by hand, so the test need not wait for the timer to fire.
    rig.editor->timerCallback(); // the new page is not ready: nothing goes out
    EXPECT_TRUE(rig.sent.empty());

    // the new page's drag on the same knob is a gesture of its own
    rig.request(R"({"t":"grab","id":"mix","v":true})");
    rig.request(R"({"t":"grab","id":"mix","v":false})");
    const std::vector<std::string> expected{"begin mix", "end mix", "begin mix", "end mix"};
    EXPECT_EQ(rig.gestures.log, expected);
}

TEST(VisiblePart, WidthsGiveViewScaleOrVisibleShare)
{
    struct Case
    {
        int host, view, surface;
        double viewScale, clip; ///< before
        // What the judging gives back; no value means the widths could not be used.
        std::optional<ShellEditor::Measured> after;
    };
    using M = ShellEditor::Measured;
    // The new view scale is the old one times host / view, taken only when the two differ by more
    // than a small margin and the result is reasonable: 0.8 x 450 / 900 = 0.4 is refused.
    // Otherwise the scale stays and the visible share is worked out, the narrower of host and view
    // over the surface, held between 0.2 and 1: 900 / 5400 = 0.167 becomes 0.2. A width of 49 or a
    // surface of 0 gives no result.
    const Case cases[] = {
        {990, 900, 900, 1.0, 1.0, M{1.1, 1.0, true}},  // host window 10 % wider: enlarge the view
        {909, 900, 900, 1.0, 1.0, M{1.0, 1.0, false}}, // 1 %: leave it, measure the share
        {900, 900, 1200, 1.0, 1.0, M{1.0, 0.75, false}},
        {900, 900, 5400, 1.0, 1.0, M{1.0, 0.2, false}},  // raised to the lower bound
        {890, 900, 800, 1.0, 0.5, M{1.0, 1.0, false}},   // lowered to 1
        {4000, 900, 1800, 1.0, 1.0, M{1.0, 0.5, false}}, // a scale of 4.4 is refused
        {450, 900, 900, 0.8, 1.0, M{0.8, 0.5, false}},   // and so is 0.4
        {49, 900, 900, 1.0, 0.9, std::nullopt},
        {900, 49, 900, 1.0, 0.9, std::nullopt},
        {900, 900, 0, 1.0, 0.9, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto got = ShellEditor::judgeWidths(c.host, c.view, c.surface, c.viewScale, c.clip);
        SCOPED_TRACE(juce::String(c.host) + " " + juce::String(c.view) + " " + juce::String(c.surface));
        ASSERT_EQ(got.has_value(), c.after.has_value());
        // Both sides are empty here, as the line above has made sure they agree, so there is
        // nothing to compare.
        if (!got) continue;
        EXPECT_NEAR(got->viewScale, c.after->viewScale, 1e-12);
        EXPECT_NEAR(got->clip, c.after->clip, 1e-12);
        EXPECT_EQ(got->rescaled, c.after->rescaled);
    }
}

TEST(EditorPlatform, DataFolderNames)
{
    // The name is what follows the last slash of either kind, without its last ending, reduced to
    // ASCII letters and digits and cut to 40 characters. Only the last dot starts an ending, and a
    // leading dot does not, so ".hidden" keeps its name. An empty path gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\Program Files\Host\Host App 12.exe)", "HostApp12"},
        {"/usr/bin/carla", "carla"},
        {"/opt/Reaper.v7.bin", "Reaperv7"},
        {"/home/me/.hidden", "hidden"},
        {"Ørvale-Host_2.exe", "rvaleHost2"},
        {"", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH.exe",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN"},
    };
    // The wrapper makes juce::String read the bytes as UTF-8, which the path beginning with "Ø"
    // needs.
    for (const auto& [path, name] : cases)
        EXPECT_EQ(zk::editorPlatform::hostNameForDataFolder(juce::CharPointer_UTF8(path)), name) << path;

    // here: no DPI modes, the user's configuration folder as the base
    const auto config = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    const auto leaf = zk::editorPlatform::hostNameForDataFolder(
                          juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName()) +
                      "-dpi-1";
    EXPECT_EQ(zk::editorPlatform::webViewDataFolder(),
              config.getChildFile("Quellsound").getChildFile("WebView").getChildFile(leaf));
    // Ties the expected folder to the running program's own name, so renaming the test executable
    // means changing this line.
    EXPECT_EQ(leaf, "editortests-dpi-1");
    EXPECT_FALSE(zk::editorPlatform::measureWebViewWindows(nullptr).has_value());
}
