#include "ZkEditorPlatform.h"

// What the editor's platform layer does the same way everywhere; the rest is in
// ZkEditorPlatform_linux.cpp and ZkEditorPlatform_windows.cpp, one of which is built.

namespace zk::editorPlatform
{

juce::String hostNameForDataFolder(const juce::String& hostPath)
{
    const int slash = juce::jmax(hostPath.lastIndexOfChar('\\'), hostPath.lastIndexOfChar('/'));
    auto name = hostPath.substring(slash + 1);
    const int dot = name.lastIndexOfChar('.');
    if (dot > 0) name = name.substring(0, dot);
    return name.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
        .substring(0, 40);
}

juce::File webViewDataFolder()
{
    const auto host = juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName();
    const auto leaf = hostNameForDataFolder(host) + "-dpi" + juce::String(dpiAwareness());
    return applicationDataFolder()
        .getChildFile(JucePlugin_Manufacturer)
        .getChildFile("WebView")
        .getChildFile(leaf);
}

} // namespace zk::editorPlatform
