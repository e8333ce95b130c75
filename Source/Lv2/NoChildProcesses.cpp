// A quirk of JUCE's X11 window system (8.0.6, unchanged in 8.0.12), kept out
// of the host's process. To learn the desktop's scale where XSETTINGS gives
// none, juce_XWindowSystem_linux.cpp's findDisplays runs
// `/usr/bin/dconf read /com/ubuntu/user-interface/scale-factor` and
// `/usr/bin/gsettings get org.gnome.desktop.interface scaling-factor`, and
// isDarkModeActive, where XSETTINGS names no theme, runs
// `/usr/bin/gsettings get org.gnome.desktop.interface gtk-theme`, each through
// juce::ChildProcess, whose fork and execvp are the library's only ones. A
// plug-in forking inside a host (gigabytes mapped, real-time threads running)
// can stall the whole audio graph, which lv2lint warns of.
//
// The LV2 library is linked with --wrap=fork,--wrap=execvp (Source's
// CMakeLists.txt), so JUCE's calls land here and fail as a fork the system
// refuses: ChildProcess::start returns false and JUCE goes on as on a desktop
// without dconf or gsettings. The scale then comes from XSETTINGS or the
// monitor's dots per inch, and the editor takes the host's ui:scaleFactor,
// GDK_SCALE or Xft.dpi before it (Lv2Ui.cpp); the dark-mode flag, which the
// pedal's own colours never read, stays off. The VST3 and the app keep
// JUCE's behaviour.
#include <cerrno>
#include <sys/types.h>

extern "C"
{
    pid_t __wrap_fork();
    int __wrap_execvp (const char* file, char* const argv[]);

    pid_t __wrap_fork()
    {
        errno = ENOSYS;
        return -1;
    }

    // Only a forked child reaches JUCE's execvp; it is here so that the library
    // references none.
    int __wrap_execvp (const char*, char* const[])
    {
        errno = ENOSYS;
        return -1;
    }
}
