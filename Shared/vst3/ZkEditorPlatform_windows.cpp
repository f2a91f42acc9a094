#include "ZkEditorPlatform.h"

// The editor's platform layer on Windows: WebView2's windows, the DPI awareness that names the
// data folder, the roaming application-data folder. WebView2 runs its browser processes itself, so
// there are no pipes to guard or hold here.

// the DPI awareness calls exist from Windows 10 on, which JUCE 8 requires anyway
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace zk::editorPlatform
{

int dpiAwareness()
{
    return (int)GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
}

juce::File applicationDataFolder()
{
    WCHAR path[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return {};
    return juce::File(juce::String(path));
}

namespace
{
struct Found
{
    HWND view = nullptr;    // the web view's own window
    HWND surface = nullptr; // the page's drawing surface
};

BOOL CALLBACK visitChild(HWND window, LPARAM context)
{
    auto& found = *reinterpret_cast<Found*>(context);
    char name[64] = {};
    GetClassNameA(window, name, (int)sizeof(name));
    if (found.view == nullptr && std::strcmp(name, "Chrome_WidgetWin_0") == 0) found.view = window;
    if (found.surface == nullptr && std::strcmp(name, "Chrome_WidgetWin_1") == 0) found.surface = window;
    return TRUE; // always to the end
}

int widthOf(HWND window)
{
    RECT r = {};
    if (!GetWindowRect(window, &r)) return 0;
    return (int)(r.right - r.left);
}
} // namespace

std::optional<WindowWidths> measureWebViewWindows(void* editorWindow)
{
    if (editorWindow == nullptr) return std::nullopt;
    const auto host = static_cast<HWND>(editorWindow);
    Found found;
    EnumChildWindows(host, visitChild, reinterpret_cast<LPARAM>(&found));
    if (found.view == nullptr || found.surface == nullptr) return std::nullopt;
    return WindowWidths{widthOf(host), widthOf(found.view), widthOf(found.surface)};
}

PipeGuard::PipeGuard() {}
PipeGuard::~PipeGuard() {}

juce::String missingWebViewRuntime()
{
    // WebView2 reports its own absence by falling back to the legacy control; the editor notices
    // that the page never answers
    return {};
}

juce::String pageStartingText()
{
    // without the runtime JUCE falls back to the legacy control, whose page never answers
    return "The page is still starting. If it never shows, install the Microsoft Edge WebView2 Runtime.";
}

bool windowIsShown(void* editorWindow)
{
    if (editorWindow == nullptr) return false;
    const auto window = static_cast<HWND>(editorWindow);
    // visible only when it and every parent are; a minimised top-level window keeps its flag
    return IsWindowVisible(window) && !IsIconic(GetAncestor(window, GA_ROOT));
}

WebViewPipeHolder::WebViewPipeHolder() {}
WebViewPipeHolder::~WebViewPipeHolder() {}
void WebViewPipeHolder::tryToHold() {}
bool WebViewPipeHolder::childKeepsUp() const
{
    return true;
}
void WebViewPipeHolder::beforeClose() {}
bool WebViewPipeHolder::processEnded(const juce::Component&) const
{
    return false;
}

} // namespace zk::editorPlatform
