// A quirk of JUCE 8.0.6's X11 windows, mended before the editor makes one.
// JUCE looks the window manager's atoms up only if they exist (WM_PROTOCOLS,
// WM_STATE, _NET_WM_STATE and the rest of its list), then names properties
// with them: every window it makes, embedded ones too, gets a WM_PROTOCOLS
// property, and asking whether a window is minimised reads _NET_WM_STATE.
// On an X server where no window manager or toolkit has made those atoms
// (a bare Xvfb, a pedalboard's kiosk display, lv2lint's UI check) the
// property's name is None: BadAtom, which Xlib's default error handler, in a
// host with no toolkit of its own, answers by ending the host.
#pragma once

namespace kv7::lv2
{

// Makes the atoms JUCE only looks up on the display JUCE will open ($DISPLAY),
// as a window manager would. Atoms live as long as the X server, whose last
// client leaving resets it: the host that shows the editor keeps one open.
void makeWindowManagerAtoms();

} // namespace kv7::lv2
