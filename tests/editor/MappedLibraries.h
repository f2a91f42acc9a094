#pragma once

// Which of the web view's libraries this process has mapped: only JUCE's web view child may load
// them, never the process that shows the editor (a host).

#include <juce_core/juce_core.h>

namespace zk::test
{

/** The web view's libraries (WebKitGTK, JavaScriptCore, libsoup, GTK 3) in /proc/self/maps, by file
    name; empty when none. */
inline juce::StringArray webViewLibrariesMapped()
{
    juce::StringArray found, lines;
    juce::File("/proc/self/maps").readLines(lines);
    for (const auto& line : lines)
        for (const auto* name : {"libwebkit2gtk", "libjavascriptcoregtk", "libsoup", "libgtk-3"})
            if (line.contains(name)) found.addIfNotAlreadyThere(line.fromLastOccurrenceOf("/", false, false));
    return found;
}

} // namespace zk::test
