#pragma once

// The test's view of an X display from outside the application: find a top-level window by its
// title, read its pixels, ask it to close the way a window manager's close button does, and act
// as the user: pointer and button input through the XTest extension, and files dropped from a
// window of the test's own through the X drag-and-drop protocol (XDND).
// Kept free of Xlib's headers, whose macros clash with JUCE's and GoogleTest's names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test
{

class XDisplayConnection
{
public:
    static std::unique_ptr<XDisplayConnection> open(const std::string& displayName);
    ~XDisplayConnection();

    // The first mapped window whose title is exactly `title`.
    std::optional<unsigned long> findWindow(const std::string& title);

    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> argb; // row by row, opaque
    };
    std::optional<Pixels> capture(unsigned long window);

    struct Geometry
    {
        int x = 0; // of the top-left corner, on the root window
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The whole screen: the root window's size, at (0, 0).
    Geometry screen();

    // What the screen shows in the area, whichever windows lie there.
    std::optional<Pixels> captureScreen(const Geometry& area);

    // Sends the window manager's WM_DELETE_WINDOW request to the window.
    bool requestClose(unsigned long window);

    // Whether a window manager runs on the display (it has said so on the root window, as EWMH asks).
    bool hasWindowManager();

    // Where the window lies on the screen and how large it is; nothing once it is gone.
    std::optional<Geometry> geometry(unsigned long window);

    // The same of the frame a window manager put round the window (its border included), or of the
    // window itself where there is none.
    std::optional<Geometry> outerGeometry(unsigned long window);

    // The mapped children of the root window (application windows and pop-up menus), bottom first.
    std::vector<unsigned long> mappedTopLevelWindows();

    // Gives the window the keyboard focus, as a window manager does when the user clicks it.
    void focus(unsigned long window);

    // Tells the window where it lies with a synthetic ConfigureNotify of its present geometry, as a
    // window manager does after it restacked, focused or reparented the window without moving it.
    bool sendUnchangedGeometry(unsigned long window);
    // Moves the window to this root position (a real ConfigureNotify follows, as when its title bar
    // is dragged).
    void moveWindow(unsigned long window, int x, int y);

    // Synthesised input, in root-window coordinates; false when the server lacks XTest.
    bool movePointer(int x, int y);
    bool pressButton(bool down);
    // Presses and releases the key of this X keysym name ("Down", "Escape", ...), with the key of
    // the second name ("Shift_L", ...) held down meanwhile when one is given.
    bool pressKey(const std::string& keyName, const std::string& heldKeyName = {});
    // Moves the pointer there, rests `restMs`, and clicks the first button, as a hand on a mouse
    // does: the application reads the pointer on its own clock and ignores a menu pick made too
    // soon after the pointer arrives.
    bool clickAt(int x, int y, int restMs);

    // Drags the files (absolute paths) from a window of the test's own over the target window
    // to the given root position and drops them there: XdndEnter, XdndPosition and XdndDrop,
    // with the text/uri-list the target asks for served from the XdndSelection. True once the
    // target has accepted the drop and reported it finished within the time.
    bool dropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths, int timeoutMs);

private:
    XDisplayConnection() = default;
    void* display = nullptr;
};

} // namespace orv::test
