/*
 * Drives an X display from outside the application under test through Xlib. open() makes the
 * connection and keeps it as an untyped pointer that every member casts back; the destructor
 * closes it. Lookups walk the window tree (findWindow, mappedTopLevelWindows, outerGeometry), and
 * captures turn XGetImage results into opaque ARGB rows. Input goes through XTest fakes, and each
 * is followed by XSync so the server has handled it before the call returns. dropFiles plays the
 * source side of XDND with a window of its own, answering the target's selection requests from its
 * event loop until the drop finishes or one shared deadline passes.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>

namespace orv::test
{

namespace
{

// Windows may come and go while the tree is walked; a vanished one is no reason to abort.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The member is stored untyped, so each method recovers the Display through this cast before any
// Xlib call.
Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// A 32-bit client message to the window, as window managers and drag sources send them.
bool sendClientMessage(Display* d, Window window, Atom messageType, std::array<long, 5> data)
{
    XEvent event;
    // Zeroing the whole union leaves serial, send_event and every unused data word defined rather
    // than stack garbage.
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    // Format 32 makes the server carry data.l as five longs, which is how window managers and XDND
    // peers read them.
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    // With an empty event mask, the event goes to the client that created the window. A nonzero
    // Status only says the request was formed, not that the receiver acted on it.
    const Status sent = XSendEvent(d, window, False, NoEventMask, &event);
    // Flushing pushes the request out now, since callers go on to wait for the window's reaction.
    XFlush(d);
    return sent != 0;
}

} // namespace

std::unique_ptr<XDisplayConnection> XDisplayConnection::open(const std::string& displayName)
{
    // A null result means no server could be reached, and open then returns an empty pointer.
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return {};
    // Installed before any request. Xlib's default handler ends the process, so without this a
    // window vanishing between listing and query would kill the test.
    XSetErrorHandler(ignoreXErrors);
    // On a desktop the window manager has made these atoms long before any application starts;
    // JUCE only looks them up, and without them its windows ignore a close request. Making them
    // here stands in for the window manager a bare Xvfb lacks.
    for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
        XInternAtom(display, atom, False);
    // The pointer starts in the middle of the screen, over the window, where it would make the
    // views show their hover cards in every screenshot.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
    // Waits until the server has made the atoms and moved the pointer, so an application started
    // afterwards sees both.
    XSync(display, False);
    // The constructor is private, so open is the only way to get a connection, and it always holds
    // a live display.
    std::unique_ptr<XDisplayConnection> connection(new XDisplayConnection());
    connection->display = display;
    return connection;
}

XDisplayConnection::~XDisplayConnection()
{
    // Closing drops the connection and every server resource this client still holds.
    if (display != nullptr)
        XCloseDisplay(asDisplay(display));
}

// The walk is depth-first, taking children in the server's stacking order, bottom first. The first
// viewable match ends it, so with duplicate titles the lowest-stacked, shallowest-visited one
// wins.
std::optional<unsigned long> XDisplayConnection::findWindow(const std::string& title)
{
    Display* d = asDisplay(display);
    std::optional<unsigned long> found;
    // std::function lets the lambda call itself through the captured reference while recursing.
    std::function<void(Window)> visit = [&](Window window)
    {
        // Once a match is found, every pending sibling and ancestor call returns without further
        // requests.
        if (found.has_value())
            return;
        // JUCE stores the title as UTF8_STRING, which XFetchName does not return: read the bytes.
        XTextProperty name {};
        // XGetWMName returns the raw bytes and their count whatever the encoding. For 8-bit text
        // nitems is the byte count, so the comparison below is exact and not cut at a NUL.
        if (XGetWMName(d, window, &name) != 0 && name.value != nullptr)
        {
            // Byte-wise equality: a title differing only in encoding or by a trailing space does
            // not match.
            const bool matches = title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
            XFree(name.value);
            XWindowAttributes attributes {};
            // A matching window that is not viewable is passed over, whether it is unmapped itself
            // or under an unmapped ancestor. The walk still descends into its children.
            if (matches && XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                found = window;
                return;
            }
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query, such as on a window destroyed meanwhile, ends only this branch; the
        // ignoring error handler keeps it from being fatal.
        if (XQueryTree(d, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i]);
            if (children != nullptr)
                XFree(children);
        }
    };
    // Sync first so windows the application has just created or mapped are known to the server
    // when the walk starts.
    XSync(d, False);
    visit(DefaultRootWindow(d));
    return found;
}

namespace
{

// Shared by capture and captureScreen. It copies a rectangle of a drawable into Pixels, one opaque
// ARGB word per pixel, row by row.
std::optional<XDisplayConnection::Pixels> readPixels(Display* d, Window window, int x, int y, int width, int height)
{
    // Zero or negative sizes return nothing before any request is made.
    if (width <= 0 || height <= 0)
        return {};
    // ZPixmap over all planes yields whole pixel values, whose channel layout the image's masks
    // describe.
    XImage* image = XGetImage(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // Finds the position of the mask's lowest set bit, so mask 0xff0000 gives 16. A zero mask
    // gives 0 instead of looping forever.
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

    XDisplayConnection::Pixels pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.argb.reserve(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
    for (int row = 0; row < image->height; ++row)
    {
        for (int column = 0; column < image->width; ++column)
        {
            // XGetPixel deals with the image's depth, byte order and row padding.
            const unsigned long value = XGetPixel(image, column, row);
            // Masks, shifts down and keeps 8 bits. With red mask 0xff0000 and pixel 0x123456, red
            // is 0x120000 >> 16 = 0x12.
            const auto channel
                = [&](unsigned long mask, int shift) { return static_cast<uint32_t>((value & mask) >> shift) & 0xffu; };
            // Alpha is always set to 0xff, since the X image carries no alpha channel here.
            pixels.argb.push_back(0xff000000u | (channel(image->red_mask, redShift) << 16)
                | (channel(image->green_mask, greenShift) << 8) | channel(image->blue_mask, blueShift));
        }
    }
    // XDestroyImage frees both the structure and its pixel buffer.
    XDestroyImage(image);
    return pixels;
}

} // namespace

// The size comes from the window's own attributes and the read starts at its origin. A window that
// is gone yields nothing.
std::optional<XDisplayConnection::Pixels> XDisplayConnection::capture(unsigned long window)
{
    Display* d = asDisplay(display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(d, window, &attributes) == 0)
        return {};
    return readPixels(d, window, 0, 0, attributes.width, attributes.height);
}

XDisplayConnection::Geometry XDisplayConnection::screen()
{
    Display* d = asDisplay(display);
    // Always at (0, 0), sized from the default screen.
    return { 0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)) };
}

std::optional<XDisplayConnection::Pixels> XDisplayConnection::captureScreen(const Geometry& area)
{
    Display* d = asDisplay(display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes screen {};
    // Rejects an area leaving the root window on any side. On a 1024-wide screen, x 1000 with
    // width 30 fails because 1030 > 1024.
    if (XGetWindowAttributes(d, root, &screen) == 0 || area.x < 0 || area.y < 0 || area.x + area.width > screen.width
        || area.y + area.height > screen.height)
        return {};
    // Reading from the root returns what the screen shows in that area, whatever windows cover it.
    return readPixels(d, root, area.x, area.y, area.width, area.height);
}

bool XDisplayConnection::requestClose(unsigned long window)
{
    Display* d = asDisplay(display);
    // open already made these atoms, so interning them again only looks them up.
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    // In a WM_PROTOCOLS message, data.l[0] names the protocol and data.l[1] carries the timestamp.
    const bool sent = sendClientMessage(d, window, protocols, { static_cast<long>(deleteWindow), CurrentTime, 0, 0, 0 });
    // Syncs so the message has reached the server before the caller starts waiting for the window
    // to go.
    XSync(d, False);
    return sent;
}

std::optional<XDisplayConnection::Geometry> XDisplayConnection::geometry(unsigned long window)
{
    Display* d = asDisplay(display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(d, window, &attributes) == 0)
        return {};
    Window child = 0;
    Geometry result;
    // Mapping the window's origin to root coordinates folds in every parent's offset, including
    // any frame a window manager added.
    if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &result.x, &result.y, &child) == 0)
        return {};
    result.width = attributes.width;
    result.height = attributes.height;
    return result;
}

bool XDisplayConnection::hasWindowManager()
{
    Display* d = asDisplay(display);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item of type WINDOW. An unset property comes back with type None and
    // count 0, so found stays false.
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            == Success
        && type == XA_WINDOW && count == 1;
    if (data != nullptr)
        XFree(data);
    return found;
}

std::optional<XDisplayConnection::Geometry> XDisplayConnection::outerGeometry(unsigned long window)
{
    Display* d = asDisplay(display);
    // Up to the child of the root window that holds it.
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query, as on a window that is gone, yields nothing.
        if (XQueryTree(d, window, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            XFree(children);
        // Stops at a direct child of the root. A zero parent only occurs when the window is the
        // root itself.
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(d, window, &attributes) == 0)
        return {};
    // A root child's x and y are the root position of its outer corner, but width and height
    // exclude the border. The border is therefore added on both sides: 200 wide with border 1
    // becomes 202.
    const int border = attributes.border_width;
    return Geometry { attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border };
}

std::vector<unsigned long> XDisplayConnection::mappedTopLevelWindows()
{
    Display* d = asDisplay(display);
    // Syncs so windows mapped just before the call are counted.
    XSync(d, False);
    std::vector<unsigned long> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists children bottom of the stack first, and that order is kept in the result.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return windows;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // Only viewable windows are kept. Unmapped ones, and ones that vanished since the query
        // and fail here, are skipped.
        if (XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            windows.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return windows;
}

void XDisplayConnection::focus(unsigned long window)
{
    Display* d = asDisplay(display);
    // Raises the window before focusing it. RevertToPointerRoot hands focus back to the pointer's
    // root if this window goes away.
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

bool XDisplayConnection::sendUnchangedGeometry(unsigned long window)
{
    Display* d = asDisplay(display);
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    Window child = 0;
    // Translating (0, 0) gives the inside corner. Subtracting the border width below yields the
    // outer corner, which is the position a ConfigureNotify reports.
    if (XGetWindowAttributes(d, window, &attributes) == 0
        || XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0)
        return false;
    // The root position of the window's outer corner, its border width and no sibling.
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = x - attributes.border_width;
    event.xconfigure.y = y - attributes.border_width;
    event.xconfigure.width = attributes.width;
    event.xconfigure.height = attributes.height;
    event.xconfigure.border_width = attributes.border_width;
    event.xconfigure.above = None;
    event.xconfigure.override_redirect = False;
    // StructureNotifyMask reaches clients watching the window's structure, and the server marks
    // the event synthetic with send_event.
    const Status sent = XSendEvent(d, window, False, StructureNotifyMask, &event);
    XSync(d, False);
    return sent != 0;
}

void XDisplayConnection::moveWindow(unsigned long window, int x, int y)
{
    Display* d = asDisplay(display);
    // The sync makes the server carry out the move before the call returns.
    XMoveWindow(d, window, x, y);
    XSync(d, False);
}

bool XDisplayConnection::movePointer(int x, int y)
{
    Display* d = asDisplay(display);
    // Screen -1 means the screen the pointer is on. A zero result means the server refused or
    // lacks XTest.
    if (XTestFakeMotionEvent(d, -1, x, y, CurrentTime) == 0)
        return false;
    XSync(d, False);
    return true;
}

bool XDisplayConnection::pressButton(bool down)
{
    Display* d = asDisplay(display);
    // Only button 1. Separate down and up calls let a caller hold the button across pointer moves.
    if (XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime) == 0)
        return false;
    XSync(d, False);
    return true;
}

bool XDisplayConnection::clickAt(int x, int y, int restMs)
{
    if (! movePointer(x, y))
        return false;
    // The pause gives the application time to register the pointer's new place before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(restMs));
    if (! pressButton(true))
        return false;
    // Holds the button 120 ms before releasing it. If the press fails, no release is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return pressButton(false);
}

bool XDisplayConnection::pressKey(const std::string& keyName, const std::string& heldKeyName)
{
    Display* d = asDisplay(display);
    // Goes from name to keysym to keycode. An unknown name, or a keysym with no key in the current
    // map, gives 0.
    auto codeOf = [d](const std::string& name) -> KeyCode
    {
        const KeySym symbol = XStringToKeysym(name.c_str());
        return symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
    };
    const KeyCode code = codeOf(keyName);
    const KeyCode held = heldKeyName.empty() ? 0 : codeOf(heldKeyName);
    // Gives up before any event if either key cannot be typed, so nothing is left half-pressed.
    if (code == 0 || (! heldKeyName.empty() && held == 0))
        return false;
    // Order: the held key down, then the key pressed and released, then the held key up.
    if (held != 0 && XTestFakeKeyEvent(d, held, True, CurrentTime) == 0)
        return false;
    const bool pressed = XTestFakeKeyEvent(d, code, True, CurrentTime) != 0 && XTestFakeKeyEvent(d, code, False, CurrentTime) != 0;
    // The held key's release is attempted even when the key events failed, so a modifier is not
    // left down.
    const bool released = held == 0 || XTestFakeKeyEvent(d, held, False, CurrentTime) != 0;
    XSync(d, False);
    return pressed && released;
}

namespace
{

// Waits up to `timeoutMs` for the next event on the connection.
bool nextEvent(Display* d, XEvent& event, int timeoutMs)
{
    // XPending flushes and reads what has arrived. When nothing is queued, the socket is polled
    // for the remaining time and the loop checks again, so an early wakeup only shortens the next
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (XPending(d) == 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting { ConnectionNumber(d), POLLIN, 0 };
        // poll's result is not needed, since the loop rechecks both XPending and the deadline
        // either way.
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
    XNextEvent(d, &event);
    return true;
}

std::string fileUri(const std::string& path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path)
    {
        if (std::isalnum(c) != 0 || std::strchr("/-_.~", c) != nullptr)
            uri += static_cast<char>(c);
        else
        {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

} // namespace

bool XDisplayConnection::dropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths, int timeoutMs)
{
    Display* d = asDisplay(display);
    const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom xdndAware = atom("XdndAware"), xdndSelection = atom("XdndSelection"), uriList = atom("text/uri-list"),
               actionCopy = atom("XdndActionCopy"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               leave = atom("XdndLeave");

    // The protocol version both sides speak: the target names its own in XdndAware.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, bytesLeft = 0;
    unsigned char* data = nullptr;
    // XdndAware holds the target's highest protocol version as one value. An absent or malformed
    // property means the window takes no drops.
    if (XGetWindowProperty(d, target, xdndAware, 0, 1, False, AnyPropertyType, &type, &format, &items, &bytesLeft, &data)
            != Success
        || data == nullptr || items != 1)
    {
        if (data != nullptr)
            XFree(data);
        return false; // the window takes no drops
    }
    // The version is capped at 5 to match what this source speaks, so a target naming 3 is
    // addressed as 3.
    const long version = std::min(5L, static_cast<long>(*reinterpret_cast<unsigned long*>(data)));
    XFree(data);

    std::string uris;
    for (const auto& path : paths)
        uris += fileUri(path) + "\r\n";

    // An 8x8 window that is never mapped acts as the source. It identifies the drag in every
    // message and owns the selection the target reads from.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
    XSetSelectionOwner(d, xdndSelection, source, CurrentTime);
    // Ownership is read back because setting it can fail silently; without it the target's data
    // request would go to another client.
    if (XGetSelectionOwner(d, xdndSelection) != source)
    {
        XDestroyWindow(d, source);
        return false;
    }

    // Every XDND message to the target carries the source window in data.l[0].
    const auto send = [&](Atom messageType, long l1, long l2, long l3, long l4)
    { sendClientMessage(d, target, messageType, { static_cast<long>(source), l1, l2, l3, l4 }); };
    // Packs a root position with x in the high 16 bits and y in the low 16, so (300, 200) gives
    // 0x012C00C8.
    const auto at = [](int px, int py) { return (static_cast<long>(px) << 16) | (static_cast<long>(py) & 0xffff); };

    // Serves the target's requests for the dragged paths until `done` holds or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool accepted = false, dropFinished = false;
    int served = 0;
    // Returns true once done() holds and false when the deadline passes first. All phases share
    // one deadline, so time spent early shortens the later waits.
    const auto serveUntil = [&](const std::function<bool()>& done)
    {
        while (! done())
        {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            XEvent event;
            // The remaining time is rechecked before each wait, so a stream of unrelated events
            // cannot keep the loop going past the deadline.
            if (left <= 0 || ! nextEvent(d, event, static_cast<int>(left)))
                return false;
            // Besides serving data, the loop watches for XdndStatus, whose data.l[1] bit 0 means
            // the target accepts, and for XdndFinished.
            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                XEvent reply;
                std::memset(&reply, 0, sizeof(reply));
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // A reply naming property None refuses any request that is not text/uri-list on
                // XdndSelection.
                reply.xselection.property = None;
                if (request.selection == xdndSelection && request.target == uriList && request.property != None)
                {
                    // Writes the CRLF-terminated list as 8-bit data in the requestor's own
                    // property, replacing what was there, and the reply then names that property.
                    XChangeProperty(d, request.requestor, request.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
                    reply.xselection.property = request.property;
                    // served counts answered requests, so the first phase waits until the target
                    // has really read the paths.
                    ++served;
                }
                XSendEvent(d, request.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == status)
                accepted = (event.xclient.data.l[1] & 1) != 0;
            else if (event.type == ClientMessage && event.xclient.message_type == finished)
                dropFinished = true;
        }
        return true;
    };

    // Enter with the one type offered, then move over the target until it has read the paths and
    // accepts them, as a drag that lingers for a moment before the button is released.
    send(enter, version << 24, static_cast<long>(uriList), None, None);
    // The XdndEnter just sent puts the version in the top byte of data.l[1] (version 5 gives
    // 0x05000000), with bit 0 clear so its three type slots are the whole list. This first
    // position lies one pixel left of the drop point.
    send(position, 0, at(x - 1, y), CurrentTime, static_cast<long>(actionCopy));
    bool ok = serveUntil([&] { return accepted && served > 0; });
    if (ok)
    {
        // Cleared so that only a status answering the second position counts.
        accepted = false;
        send(position, 0, at(x, y), CurrentTime, static_cast<long>(actionCopy));
        ok = serveUntil([&] { return accepted; });
    }
    // On a timeout in either position phase, XdndLeave is sent instead of a drop so the target
    // ends the drag.
    if (ok)
    {
        // The drop follows only an accepting status, and the target is expected to answer with
        // XdndFinished.
        send(drop, 0, CurrentTime, 0, 0);
        ok = serveUntil([&] { return dropFinished; });
    }
    else
        send(leave, 0, 0, 0, 0);

    // Runs on every path: the selection is released and the source window destroyed. The sync then
    // ensures both reach the server before the call returns.
    XSetSelectionOwner(d, xdndSelection, None, CurrentTime);
    XDestroyWindow(d, source);
    XSync(d, False);
    return ok;
}

} // namespace orv::test
