// The tests' X display as a desktop's user sees it: an app's window found by
// its name and captured as shown, and the X resources (what xrdb sets) the
// apps started next read; and a PNG file as a picture to compare a capture
// with. Free of JUCE, whose names clash with Xlib's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace kv7test::x11
{

struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, row by row

    std::uint32_t at (int x, int y) const { return rgb[static_cast<size_t> (y * width + x)]; }
};

// The largest window the app of this name shows on $DISPLAY, as it shows
// now; nothing while there is none.
std::optional<Picture> captureWindow (const std::string& appName);

// The picture in a PNG file; nothing where it cannot be read.
std::optional<Picture> readPng (const std::string& path);

// The share of the face's pixels that the capture shows otherwise (by more
// than a few levels in a channel), with the face at (x, y) in it, looking at
// every step-th pixel.
double offShare (const Picture& shot, const Picture& face, int x, int y, int step);

// The picture enlarged to this size, each pixel repeated.
Picture enlargedTo (const Picture& picture, int width, int height);

// The least share of the face's pixels the window shows otherwise, wherever
// in the window the face is (below its title bar and notices).
double faceDifference (const Picture& shot, const Picture& face);

// The X resources (RESOURCE_MANAGER) the display holds now; nothing where
// there are none.
std::optional<std::string> resourcesNow();

// The display's server kept as it is for as long as this is there. An X
// server left without clients starts afresh (Xvfb does, as xvfb-run starts
// it), and drops its X resources and everything else set on its root
// window; so a test that sets them and starts apps one after another holds
// a connection throughout. A server whose last client goes just as this
// connects may still start afresh under it, and close it: so this marks the
// root window, makes sure through a second connection that the mark is
// there, and connects again while it is not.
class HeldServer
{
public:
    HeldServer();
    ~HeldServer();

    HeldServer (const HeldServer&) = delete;
    HeldServer& operator= (const HeldServer&) = delete;

    // False when there is no display, or it kept starting afresh.
    bool holds() const { return display != nullptr; }

private:
    _XDisplay* display = nullptr;
};

// The X resources set to the text (none: removed) for as long as this is
// there, and then as they were. An X server that loses its last client
// starts afresh without them, and refuses connections while it does (the
// resources were then never set): hold the server (HeldServer) around every
// stretch that needs them.
class ScopedResources
{
public:
    explicit ScopedResources (const std::optional<std::string>& text);
    ~ScopedResources();

    ScopedResources (const ScopedResources&) = delete;
    ScopedResources& operator= (const ScopedResources&) = delete;

    // False when the display could not be reached, and nothing was set.
    bool applied() const { return display != nullptr; }

private:
    void set (const std::optional<std::string>& text);

    _XDisplay* display;
    std::optional<std::string> before;
};

} // namespace kv7test::x11
