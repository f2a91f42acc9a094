// A small X11 client for the standalone test: it finds the program's top-level window by its title
// and asks it to close the way a window manager does when the user clicks the close button.
//
//   XWindowProbe atoms          interns the window-manager atoms, as a window manager does at start
//   XWindowProbe find <title>   prints the ids of the mapped top-level windows titled <title>
//   XWindowProbe close <title>  sends the topmost of them WM_PROTOCOLS / WM_DELETE_WINDOW
//   XWindowProbe nudge <title>  sends it a client message of a type nobody handles
//   XWindowProbe click <title> <x> <y>     moves the pointer to (x, y) in the window and clicks
//                                          the left button (XTEST: as a user's mouse does)
//   XWindowProbe drag <title> <x> <y> <dx> <dy>
//                                          presses the left button at (x, y) in the window, moves
//                                          the pointer by (dx, dy) in ten steps and releases it
//   XWindowProbe wheel <title> <x> <y> <n> turns the wheel n notches at (x, y), up when n > 0
//   XWindowProbe pixel <title> <x> <y>     prints the colour shown at (x, y) in the window, RRGGBB
//   XWindowProbe shot <title> <file.png>   saves what the screen shows of the window as a PNG
//   XWindowProbe size <title>              prints the window's width and height
//   XWindowProbe screen <file.png>         saves the whole screen as a PNG
//   XWindowProbe popup                     prints x, y, width and height on the screen of the
//                                          topmost mapped pop-up (override-redirect) window
//   XWindowProbe click-screen <x> <y>      clicks at (x, y) on the screen
//
// Pixels are read from the root window, so what another process draws into the window (an
// embedded web view) is in the picture too.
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
#include <X11/extensions/XTest.h>

#include "PngFile.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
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

/** The topmost mapped override-redirect child of the root on the screen (a menu), or 0. */
Window findPopup(Display* display)
{
    Window found = 0, root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        // GTK keeps tiny helper windows of this kind off the screen: a menu is on it.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect && attributes.x >= 0 &&
            attributes.y >= 0 && attributes.width >= 20 && attributes.height >= 20)
            found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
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

struct Area
{
    int x = 0, y = 0, width = 0, height = 0; // x and y on the root window
};

bool areaOf(Display* display, Window window, Area& area)
{
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child) ==
        0)
        return false;
    area.width = attributes.width;
    area.height = attributes.height;
    return area.width > 0 && area.height > 0;
}

void pause(long milliseconds)
{
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

/** Whether (x, y) lies in the window; says so on stderr when not. */
bool inside(const Area& area, int x, int y)
{
    if (x >= 0 && y >= 0 && x < area.width && y < area.height) return true;
    std::fprintf(stderr, "XWindowProbe: (%d, %d) is outside the %d x %d window\n", x, y, area.width,
                 area.height);
    return false;
}

int sendClick(Display* display, const Area& area, int x, int y)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
    {
        std::fprintf(stderr, "XWindowProbe: the X server has no XTEST extension\n");
        return 2;
    }
    if (!inside(area, x, y)) return 2;
    XTestFakeMotionEvent(display, DefaultScreen(display), area.x + x, area.y + y, CurrentTime);
    XSync(display, False);
    pause(50);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    pause(50);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return 0;
}

/** Turns the wheel at (x, y): `notches` clicks of button 4 (up, away from the user) or, when
    negative, of button 5 (down). */
int sendWheel(Display* display, const Area& area, int x, int y, int notches)
{
    if (!inside(area, x, y)) return 2;
    XTestFakeMotionEvent(display, DefaultScreen(display), area.x + x, area.y + y, CurrentTime);
    XSync(display, False);
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i)
    {
        pause(40);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    }
    return 0;
}

int sendDrag(Display* display, const Area& area, int x, int y, int dx, int dy)
{
    if (!inside(area, x, y)) return 2;
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, area.x + x, area.y + y, CurrentTime);
    XSync(display, False);
    pause(50);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step)
    {
        pause(40);
        XTestFakeMotionEvent(display, screen, area.x + x + dx * step / steps, area.y + y + dy * step / steps,
                             CurrentTime);
        XSync(display, False);
    }
    pause(50);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return 0;
}

/** Shift and width of a colour channel mask, for 8-bit values from any TrueColor layout. */
unsigned channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0)
        ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1UL) != 0)
        ++bits;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = (1UL << bits) - 1;
    return static_cast<unsigned>((value * 255 + top / 2) / top);
}

/** The window's area as the screen shows it, RGB rows from the top. */
bool grab(Display* display, const Area& area, std::vector<unsigned char>& rgb)
{
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    rgb.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 3);
    size_t at = 0;
    for (int row = 0; row < area.height; ++row)
        for (int column = 0; column < area.width; ++column)
        {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgb[at++] = static_cast<unsigned char>(channel(pixel, image->red_mask));
            rgb[at++] = static_cast<unsigned char>(channel(pixel, image->green_mask));
            rgb[at++] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return true;
}

bool parseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < -100000 || parsed > 100000) return false;
    value = static_cast<int>(parsed);
    return true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: XWindowProbe atoms | find <title> | close <title> | nudge <title> |\n"
                 "       click <title> <x> <y> | drag <title> <x> <y> <dx> <dy> | pixel <title> <x> <y> |\n"
                 "       wheel <title> <x> <y> <notches, up when positive> |\n"
                 "       shot <title> <file.png> |\n"
                 "       size <title> | screen <file.png> | popup | click-screen <x> <y>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const bool point = command == "click" || command == "pixel";
    if ((command == "atoms" || command == "popup") && argc != 2) return usage();
    if (command == "click-screen" && argc != 4) return usage();
    if (command == "drag" && argc != 7) return usage();
    if (command == "wheel" && argc != 6) return usage();
    if ((command == "find" || command == "close" || command == "nudge" || command == "size") && argc != 3)
        return usage();
    if (point && argc != 5) return usage();
    if (command == "shot" && argc != 4) return usage();
    if (command == "screen" && argc != 3) return usage();
    if (command != "atoms" && command != "find" && command != "close" && command != "nudge" &&
        command != "size" && command != "shot" && command != "screen" && command != "popup" &&
        command != "click-screen" && command != "drag" && command != "wheel" && !point)
        return usage();
    int x = 0, y = 0;
    if (point && (!parseInt(argv[3], x) || !parseInt(argv[4], y))) return usage();
    if (command == "click-screen" && (!parseInt(argv[2], x) || !parseInt(argv[3], y))) return usage();
    int dx = 0, dy = 0;
    if (command == "drag" &&
        (!parseInt(argv[3], x) || !parseInt(argv[4], y) || !parseInt(argv[5], dx) || !parseInt(argv[6], dy)))
        return usage();
    if (command == "wheel" && (!parseInt(argv[3], x) || !parseInt(argv[4], y) || !parseInt(argv[5], dx)))
        return usage();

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
    else if (command == "popup")
    {
        Area area;
        const Window popup = findPopup(display);
        if (popup == 0 || !areaOf(display, popup, area))
            status = 1;
        else
            std::printf("%d %d %d %d\n", area.x, area.y, area.width, area.height);
    }
    else if (command == "click-screen")
    {
        Area screen;
        status = areaOf(display, DefaultRootWindow(display), screen) ? sendClick(display, screen, x, y) : 2;
    }
    else if (command == "screen")
    {
        Area area;
        std::vector<unsigned char> rgb;
        if (!areaOf(display, DefaultRootWindow(display), area) || !grab(display, area, rgb) ||
            !writePng(argv[2], area.width, area.height, rgb))
        {
            std::fprintf(stderr, "XWindowProbe: cannot save the screen as %s\n", argv[2]);
            status = 2;
        }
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
        else if (command == "nudge")
            status = sendNudge(display, windows.back());
        else
        {
            Area area;
            std::vector<unsigned char> rgb;
            if (!areaOf(display, windows.back(), area))
                status = 1;
            else if (command == "size")
                std::printf("%d %d\n", area.width, area.height);
            else if (command == "click")
                status = sendClick(display, area, x, y);
            else if (command == "drag")
                status = sendDrag(display, area, x, y, dx, dy);
            else if (command == "wheel")
                status = sendWheel(display, area, x, y, dx);
            else if (!grab(display, area, rgb))
                status = 2;
            else if (command == "pixel")
            {
                if (x < 0 || y < 0 || x >= area.width || y >= area.height)
                    status = 2;
                else
                {
                    const size_t at =
                        (static_cast<size_t>(y) * static_cast<size_t>(area.width) + static_cast<size_t>(x)) *
                        3;
                    std::printf("%02X%02X%02X\n", rgb[at], rgb[at + 1], rgb[at + 2]);
                }
            }
            else if (!writePng(argv[3], area.width, area.height, rgb))
            {
                std::fprintf(stderr, "XWindowProbe: cannot write %s\n", argv[3]);
                status = 2;
            }
        }
    }
    XCloseDisplay(display);
    return status;
}
