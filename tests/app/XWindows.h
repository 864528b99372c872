#pragma once

// The test's view of an X display from outside the application: find a top-level window by its
// title, read its pixels, and ask it to close the way a window manager's close button does.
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

    // Sends the window manager's WM_DELETE_WINDOW request to the window.
    bool requestClose(unsigned long window);

private:
    XDisplayConnection() = default;
    void* display = nullptr;
};

} // namespace orv::test
