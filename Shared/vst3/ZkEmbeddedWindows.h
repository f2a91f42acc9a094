#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zk::editorPlatform
{

/** Keeps the native windows embedded below `component` (on Linux the web view's X window, which
    JUCE holds in a juce::XEmbedComponent) at their components' places in the window whenever
    `component` or one of its parents moves within the window without a change of size. JUCE
    places such a window again only when its own component's bounds change; the standalone
    program moves the whole editor up or down when its input-mute banner hides or shows, which
    left the page where the editor had been: a grey band above it and its foot cut off below.
    Elsewhere (Windows' web view follows moves itself) this does nothing. The follower is owned
    by `component` and ends with it. */
void keepEmbeddedWindowsInPlace(juce::Component& component);

} // namespace zk::editorPlatform
