// The scale the desktop asks windows to be drawn at, where JUCE does not find
// it itself. JUCE reads the XSETTINGS scale (GNOME's); KDE, Xfce and most
// other window managers say it with GDK_SCALE in the environment or Xft.dpi
// in the X resources (192 for twice the size), which JUCE leaves alone.
#pragma once

namespace kv7
{

// GDK_SCALE (a whole factor) where it is set, else Xft.dpi / 96, else 1.
double desktopScaleFromEnvironment();

} // namespace kv7
