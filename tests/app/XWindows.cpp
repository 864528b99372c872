#include "XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <functional>

namespace orv::test
{

namespace
{

// Windows may come and go while the tree is walked; a vanished one is no reason to abort.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

} // namespace

std::unique_ptr<XDisplayConnection> XDisplayConnection::open(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return {};
    XSetErrorHandler(ignoreXErrors);
    // On a desktop the window manager has made these atoms long before any application starts;
    // JUCE only looks them up, and without them its windows ignore a close request. Making them
    // here stands in for the window manager a bare Xvfb lacks.
    for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
        XInternAtom(display, atom, False);
    // The pointer starts in the middle of the screen, over the window, where it would make the
    // views show their hover cards in every screenshot.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
    XSync(display, False);
    std::unique_ptr<XDisplayConnection> connection(new XDisplayConnection());
    connection->display = display;
    return connection;
}

XDisplayConnection::~XDisplayConnection()
{
    if (display != nullptr)
        XCloseDisplay(asDisplay(display));
}

std::optional<unsigned long> XDisplayConnection::findWindow(const std::string& title)
{
    Display* d = asDisplay(display);
    std::optional<unsigned long> found;
    std::function<void(Window)> visit = [&](Window window)
    {
        if (found.has_value())
            return;
        // JUCE stores the title as UTF8_STRING, which XFetchName does not return: read the bytes.
        XTextProperty name {};
        if (XGetWMName(d, window, &name) != 0 && name.value != nullptr)
        {
            const bool matches = title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
            XFree(name.value);
            XWindowAttributes attributes {};
            if (matches && XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                found = window;
                return;
            }
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i]);
            if (children != nullptr)
                XFree(children);
        }
    };
    XSync(d, False);
    visit(DefaultRootWindow(d));
    return found;
}

std::optional<XDisplayConnection::Pixels> XDisplayConnection::capture(unsigned long window)
{
    Display* d = asDisplay(display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return {};
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    const auto shiftOf = [](unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int redShift = shiftOf(image->red_mask), greenShift = shiftOf(image->green_mask),
              blueShift = shiftOf(image->blue_mask);

    Pixels pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.argb.reserve(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
    for (int y = 0; y < image->height; ++y)
    {
        for (int x = 0; x < image->width; ++x)
        {
            const unsigned long value = XGetPixel(image, x, y);
            const auto channel
                = [&](unsigned long mask, int shift) { return static_cast<uint32_t>((value & mask) >> shift) & 0xffu; };
            pixels.argb.push_back(0xff000000u | (channel(image->red_mask, redShift) << 16)
                | (channel(image->green_mask, greenShift) << 8) | channel(image->blue_mask, blueShift));
        }
    }
    XDestroyImage(image);
    return pixels;
}

bool XDisplayConnection::requestClose(unsigned long window)
{
    Display* d = asDisplay(display);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    return sent != 0;
}

} // namespace orv::test
