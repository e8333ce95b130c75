#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <png.h>

#include <memory>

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

ScopedResources::ScopedResources (const std::optional<std::string>& text) : display (XOpenDisplay (nullptr))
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
