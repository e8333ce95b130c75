/*
 * Creates the nine window-manager atoms over a short connection of its own to the X server, so
 * that a later lookup with only_if_exists finds them.
 */
#include "Lv2/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <iterator>
#include <memory>

namespace kv7::lv2
{

void makeWindowManagerAtoms()
{
    // Those juce::XWindowSystemUtilities::Atoms takes with only_if_exists.
    static const char* const names[] = { "WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                                         "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN" };

    // The display JUCE opens: $DISPLAY, else :0.0.
    const auto* name = std::getenv ("DISPLAY");
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (
        XOpenDisplay (name != nullptr && *name != '\0' ? name : ":0.0"),
        XCloseDisplay);
    // With no display to open there is nothing to make, and the caller is not told.
    if (display == nullptr)
        return;

    Atom atoms[std::size (names)];
    // False for only_if_exists is what creates a missing atom; one that is there already keeps its
    // number.
    XInternAtoms (display.get(), const_cast<char**> (names), (int) std::size (names), False, atoms);
}

} // namespace kv7::lv2
