#include "DesktopScale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kv7
{
namespace
{
// The scales a window is drawn sharp at; a setting outside them is taken as
// a mistake and left alone.
constexpr double smallestScale = 1.0, largestScale = 8.0;

bool isUsable (double scale) { return scale >= smallestScale && scale <= largestScale; }

// Xft.dpi from the X resources of the display the app opens, as xrdb sets
// them; 0 where there is none.
double xftDpi()
{
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display == nullptr)
        return 0.0;

    const auto* resources = XResourceManagerString (display.get());
    if (resources == nullptr)
        return 0.0;

    XrmInitialize();
    const std::unique_ptr<_XrmHashBucketRec, decltype (&XrmDestroyDatabase)> database (XrmGetStringDatabase (resources),
                                                                                       XrmDestroyDatabase);
    char* type = nullptr;
    XrmValue value{};
    if (database == nullptr || ! XrmGetResource (database.get(), "Xft.dpi", "Xft.Dpi", &type, &value)
        || value.addr == nullptr || std::strcmp (type, "String") != 0)
        return 0.0;

    return std::strtod (value.addr, nullptr);
}
} // namespace

double desktopScaleFromEnvironment()
{
    if (const auto* gdkScale = std::getenv ("GDK_SCALE"))
    {
        const auto scale = std::strtod (gdkScale, nullptr);
        if (isUsable (scale))
            return scale;
    }

    const auto scale = xftDpi() / 96.0;
    return isUsable (scale) ? scale : 1.0;
}

} // namespace kv7
