#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/Waiting.h"

#include <png.h>

#include <memory>
#include <unistd.h>

namespace kv7test::x11
{
namespace
{
using DisplayPointer = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

// The display, its errors ignored: the windows the test looks through come
// and go as it looks (an app's windows open and close as it starts), and a
// query about one that has just gone is an error Xlib would otherwise end
// the test program for. Such a query returns failure, and is taken so.
int ignoreError (Display*, XErrorEvent*) { return 0; }

DisplayPointer openDisplay()
{
    XSetErrorHandler (ignoreError);
    return { XOpenDisplay (nullptr), XCloseDisplay };
}

// A connection to the display, tried again while it is refused: an X server
// that starts afresh refuses the connections made meanwhile (seen under
// Xvfb with clients coming and going: some one in ten of them when a client
// connected just as the last other one left). Nothing when the wait's guard
// ran out, as when there is no such display.
Display* connectOnceServed()
{
    Display* display = nullptr;
    waitUntil ([&] { return (display = XOpenDisplay (nullptr)) != nullptr; },
               [] { std::this_thread::sleep_for (std::chrono::milliseconds (10)); });
    return display;
}

// The shown windows under this one of the app, and their areas.
void findWindows (Display* display, Window window, const std::string& title, std::vector<std::pair<Window, int>>& found)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return;

    // JUCE names its windows in UTF-8, and gives them the app's name as
    // their class too.
    XClassHint hint{};
    if (XGetClassHint (display, window, &hint) != 0)
    {
        if (hint.res_name != nullptr && title == hint.res_name)
            found.emplace_back (window, attributes.width * attributes.height);
        XFree (hint.res_name);
        XFree (hint.res_class);
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        findWindows (display, children[i], title, found);
    if (children != nullptr)
        XFree (children);
}
} // namespace

std::optional<Picture> captureWindow (const std::string& title)
{
    const auto display = openDisplay();
    if (display == nullptr)
        return std::nullopt;

    std::vector<std::pair<Window, int>> found;
    findWindows (display.get(), DefaultRootWindow (display.get()), title, found);
    if (found.empty())
        return std::nullopt;

    auto largest = found.front();
    for (const auto& window : found)
        if (window.second > largest.second)
            largest = window;

    XWindowAttributes attributes{};
    XGetWindowAttributes (display.get(), largest.first, &attributes);
    auto* image = XGetImage (display.get(),
                             largest.first,
                             0,
                             0,
                             static_cast<unsigned> (attributes.width),
                             static_cast<unsigned> (attributes.height),
                             AllPlanes,
                             ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    Picture capture;
    capture.width = attributes.width;
    capture.height = attributes.height;
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            capture.rgb.push_back (static_cast<std::uint32_t> (XGetPixel (image, x, y)) & 0xffffffu);
    XDestroyImage (image);
    return capture;
}

std::optional<Picture> readPng (const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file (&image, path.c_str()) == 0)
        return std::nullopt;

    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes (PNG_IMAGE_SIZE (image));
    if (png_image_finish_read (&image, nullptr, bytes.data(), 0, nullptr) == 0)
        return std::nullopt;

    Picture picture;
    picture.width = static_cast<int> (image.width);
    picture.height = static_cast<int> (image.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        picture.rgb.push_back (static_cast<std::uint32_t> (bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]));
    return picture;
}

std::optional<std::string> resourcesNow()
{
    const DisplayPointer display{ connectOnceServed(), XCloseDisplay };
    if (display == nullptr)
        return std::nullopt;
    if (const auto* resources = XResourceManagerString (display.get()))
        return std::string (resources);
    return std::nullopt;
}

namespace
{
constexpr auto holdMark = "_KV7_TEST_HELD_BY";

// Whether a new connection finds the root window marked so.
bool markThere (const std::string& mark)
{
    const DisplayPointer display{ connectOnceServed(), XCloseDisplay };
    if (display == nullptr)
        return false;
    // A server that has started afresh knows the mark's name no more.
    const auto name = XInternAtom (display.get(), holdMark, True);
    if (name == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    const auto found = XGetWindowProperty (display.get(),
                                           DefaultRootWindow (display.get()),
                                           name,
                                           0,
                                           1024,
                                           False,
                                           XA_STRING,
                                           &type,
                                           &format,
                                           &count,
                                           &after,
                                           &value)
                           == Success
                       && value != nullptr && mark == std::string (reinterpret_cast<const char*> (value), count);
    if (value != nullptr)
        XFree (value);
    return found;
}

// A connection the server closed as it started afresh is left without the
// exit Xlib would otherwise make of it; it is then only freed.
void stayOnLostConnection (Display*, void*) {}
} // namespace

HeldServer::HeldServer()
{
    static int holds = 0;
    const auto mark = std::to_string (getpid()) + "/" + std::to_string (++holds);
    // Each failed try means the server started afresh once; it does again
    // only when some other client leaves it alone in the same moment.
    for (int tries = 0; tries < 20; ++tries)
    {
        display = connectOnceServed();
        if (display == nullptr)
            return;
        XSetIOErrorExitHandler (display, stayOnLostConnection, nullptr);
        XChangeProperty (display,
                         DefaultRootWindow (display),
                         XInternAtom (display, holdMark, False),
                         XA_STRING,
                         8,
                         PropModeReplace,
                         reinterpret_cast<const unsigned char*> (mark.c_str()),
                         static_cast<int> (mark.size()));
        XSync (display, False);
        if (markThere (mark))
            return;
        XCloseDisplay (display);
        display = nullptr;
    }
}

HeldServer::~HeldServer()
{
    if (display == nullptr)
        return;
    XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, holdMark, False));
    XCloseDisplay (display);
}

ScopedResources::ScopedResources (const std::optional<std::string>& text) : display (connectOnceServed())
{
    if (display == nullptr)
        return;

    if (const auto* resources = XResourceManagerString (display))
        before = resources;
    set (text);
}

ScopedResources::~ScopedResources()
{
    if (display == nullptr)
        return;

    set (before);
    XCloseDisplay (display);
}

void ScopedResources::set (const std::optional<std::string>& text)
{
    const auto root = DefaultRootWindow (display);
    if (text.has_value())
        XChangeProperty (display,
                         root,
                         XA_RESOURCE_MANAGER,
                         XA_STRING,
                         8,
                         PropModeReplace,
                         reinterpret_cast<const unsigned char*> (text->c_str()),
                         static_cast<int> (text->size()));
    else
        XDeleteProperty (display, root, XA_RESOURCE_MANAGER);
    XSync (display, False);
}

double offShare (const Picture& shot, const Picture& face, int x, int y, int step)
{
    int off = 0, seen = 0;
    for (int fy = 0; fy < face.height; fy += step)
        for (int fx = 0; fx < face.width; fx += step)
        {
            const auto want = face.at (fx, fy), got = shot.at (x + fx, y + fy);
            auto distance = 0;
            for (const auto shift : { 0, 8, 16 })
                distance = std::max (
                    distance,
                    std::abs (static_cast<int> ((want >> shift) & 0xff) - static_cast<int> ((got >> shift) & 0xff)));
            off += distance > 24 ? 1 : 0;
            ++seen;
        }
    return static_cast<double> (off) / seen;
}

Picture enlargedTo (const Picture& picture, int width, int height)
{
    Picture enlarged;
    enlarged.width = width;
    enlarged.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            enlarged.rgb.push_back (picture.at (x * picture.width / width, y * picture.height / height));
    return enlarged;
}

double faceDifference (const Picture& shot, const Picture& face)
{
    if (shot.width < face.width || shot.height < face.height)
        return 1.0;

    auto best = 1.0;
    int bestX = 0, bestY = 0;
    for (int y = 0; y <= shot.height - face.height; ++y)
        for (int x = 0; x <= shot.width - face.width; ++x)
            if (const auto share = offShare (shot, face, x, y, 9); share < best)
            {
                best = share;
                bestX = x;
                bestY = y;
            }
    return offShare (shot, face, bestX, bestY, 1);
}

} // namespace kv7test::x11
