// A small X11 client for the standalone test: it finds the program's top-level window by its title
// and asks it to close the way a window manager does when the user clicks the close button.
//
//   XWindowProbe atoms          interns the window-manager atoms, as a window manager does at start
//   XWindowProbe find <title>   prints the ids of the mapped top-level windows titled <title>
//   XWindowProbe close <title>  sends the topmost of them WM_PROTOCOLS / WM_DELETE_WINDOW
//   XWindowProbe nudge <title>  sends it a client message of a type nobody handles
//
// The nudge is for programs whose event loop waits on the X connection: an event Xlib has already
// read into its queue (while the program waited for the reply to some other request) is only
// dispatched once more data arrives. On a desktop pointer motion and the window manager supply
// that; on a bare X server nothing does, and a nudge stands in for it.
//
// Exit status: 0 done, 1 no such window, 2 usage or display error, 3 the window does not take
// WM_DELETE_WINDOW.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The window may vanish between listing and asking about it: such errors are expected and are
// handled by the calls' results, so they must not abort the probe.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string utf8Name(Display* display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr)
    {
        if (type == utf8 && format == 8) name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

std::string wmName(Display* display, Window window)
{
    std::string name;
    XTextProperty property{};
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list != nullptr)
        {
            if (count > 0 && list[0] != nullptr) name = list[0];
            XFreeStringList(list);
        }
        XFree(property.value);
    }
    return name;
}

bool titled(Display* display, Window window, const std::string& title)
{
    const auto name = utf8Name(display, window);
    return name == title || (name.empty() && wmName(display, window) == title);
}

bool mapped(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

/** Mapped children of the root titled exactly `title`, bottom to top. */
std::vector<Window> findTopLevel(Display* display, const std::string& title)
{
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count; ++i)
        if (mapped(display, children[i]) && titled(display, children[i], title)) found.push_back(children[i]);
    if (children != nullptr) XFree(children);
    return found;
}

bool takesDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0)
    {
        for (int i = 0; i < count; ++i)
            takes = takes || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return takes;
}

int sendDeleteWindow(Display* display, Window window)
{
    const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!takesDeleteWindow(display, window, deleteWindow))
    {
        std::fprintf(stderr, "XWindowProbe: window 0x%lx does not list WM_DELETE_WINDOW in WM_PROTOCOLS\n",
                     window);
        return 3;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int sendNudge(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_XWINDOWPROBE_NUDGE", False);
    event.xclient.format = 32;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: XWindowProbe atoms | find <title> | close <title> | nudge <title>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command != "atoms" && argc != 3) return usage();
    if (command != "atoms" && command != "find" && command != "close" && command != "nudge") return usage();

    XSetErrorHandler(ignoreErrors);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "XWindowProbe: cannot open display '%s'\n", XDisplayName(nullptr));
        return 2;
    }

    int status = 0;
    if (command == "atoms")
    {
        // A window manager interns these before any program starts, and programs that look the
        // atoms up without creating them (JUCE does) only offer WM_DELETE_WINDOW if they exist.
        const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE",
                               "_NET_WM_PING"};
        for (const char* name : names)
            XInternAtom(display, name, False);
        XSync(display, False);
    }
    else
    {
        const auto windows = findTopLevel(display, argv[2]);
        if (windows.empty())
            status = 1;
        else if (command == "find")
            for (const Window window : windows)
                std::printf("0x%lx\n", window);
        else if (command == "close")
            status = sendDeleteWindow(display, windows.back());
        else
            status = sendNudge(display, windows.back());
    }
    XCloseDisplay(display);
    return status;
}
