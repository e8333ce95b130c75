/*
 * Plays the host's side of an open editor: a run loop that calls the plug-in's timers and
 * file-descriptor handlers, and a black X11 window to embed the view in, click on and read pixels
 * from. Callbacks reach the plug-in only while run is executing, on the thread that called it. A
 * test therefore opens the window, attaches the view, runs the loop and then captures what was
 * drawn.
 */
#include "EditorWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <poll.h>

namespace Steinberg
{
// The SDK headers only declare these interface IDs; without a definition the program would not
// link.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)

namespace Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux
} // namespace Steinberg

namespace rawhost
{

// The handler is kept as a bare pointer with no reference added, so it must be unregistered before
// it dies.
tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    handlers.push_back ({ handler, fd });
    return kResultOk;
}

// Drops every registration of the handler, whichever descriptors it had; an unknown handler is
// still answered with kResultOk.
tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [=] (auto& h) { return h.handler == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // An interval of 0 would be due again on every pass.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const std::chrono::milliseconds interval (milliseconds);
    timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [=] (auto& t) { return t.handler == handler; }),
                  timers.end());
    return kResultOk;
}

void RunLoop::run (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    // A duration of 0 dispatches nothing; a pass begun just before the end may overrun it by the
    // poll and the handlers' own time.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
    {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].due <= now)
            {
                // Rearmed before the call, since onTimer may change the list and leave i pointing
                // elsewhere. Counting from now drops missed ticks: a 10 ms timer due at 100 but
                // served at 137 is next due at 147.
                timers[i].due = now + timers[i].interval;
                timers[i].handler->onTimer();
            }

        std::vector<pollfd> fds;
        for (auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });

        // Waits at most 5 ms so that timers are looked at again soon; with no descriptors it is
        // simply a short sleep.
        if (::poll (fds.data(), fds.size(), 5) <= 0)
            continue;

        // A handler may unregister others while it runs: look each up afresh.
        for (auto& fd : fds)
            if ((fd.revents & POLLIN) != 0)
                for (auto& h : handlers)
                    if (h.fd == fd.fd)
                    {
                        h.handler->onFDIsSet (h.fd);
                        // The handler may have changed the list, which makes this loop's iterator
                        // unusable.
                        break;
                    }
    }
}

namespace
{
// Like the toolkits DAWs are built on, the host logs X errors rather than
// letting Xlib end the process: a plug-in asking for an atom no window
// manager has created (there is none under Xvfb) is not fatal.
int logXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d (request %d) ignored\n", event->error_code, event->request_code);
    return 0;
}
} // namespace

EditorWindow::EditorWindow (int w, int h) : width (w), height (h)
{
    // The handler holds for the whole process, not for one connection.
    XSetErrorHandler (logXError);

    // An X server whose last client leaves starts afresh, and may refuse a
    // client that comes meanwhile: the pedal's DSP holds no connection that
    // would keep it, so the program holds one for its whole run.
    [[maybe_unused]] static auto* const keepsTheServer = XOpenDisplay (nullptr);

    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto screen = DefaultScreen (display);
    window = XCreateSimpleWindow (display,
                                  RootWindow (display, screen),
                                  0,
                                  0,
                                  static_cast<unsigned> (width),
                                  static_cast<unsigned> (height),
                                  0,
                                  BlackPixel (display, screen),
                                  BlackPixel (display, screen));
    XStoreName (display, window, "KV-7 Fuzz test host");
    XMapWindow (display, window);
    // The window must exist on the server before its ID is used over another connection.
    XSync (display, False);
}

EditorWindow::~EditorWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

// An X window ID carried in a pointer, never to be dereferenced.
void* EditorWindow::nativeHandle() const { return reinterpret_cast<void*> (window); }

void EditorWindow::click (int x, int y) const
{
    // The fake button events carry no position and land wherever the pointer is, so it moves
    // first. CurrentTime is 0, here meaning no delay.
    XWarpPointer (display, None, window, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
}

Screenshot EditorWindow::capture() const
{
    Screenshot shot;
    XSync (display, False);
    auto* image = XGetImage (display,
                             window,
                             0,
                             0,
                             static_cast<unsigned> (width),
                             static_cast<unsigned> (height),
                             AllPlanes,
                             ZPixmap);
    // A failed capture has width 0 and no pixels, so callers check the width before using at().
    if (image == nullptr)
        return shot;

    shot.width = width;
    shot.height = height;
    // Row by row, as at() indexes them: in a 280-wide window, (140, 108) is pixel 108 * 280 + 140
    // = 30380.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            shot.pixels.push_back (static_cast<uint32_t> (XGetPixel (image, x, y)) & 0xffffffu);

    XDestroyImage (image);
    return shot;
}

} // namespace rawhost
