// Windows: WebView2's windows follow their component's moves themselves; nothing to do.

#include "ZkEmbeddedWindows.h"

namespace zk::editorPlatform
{

void keepEmbeddedWindowsInPlace(juce::Component&) {}

} // namespace zk::editorPlatform
