// A host's editor window on Linux: an X11 top-level window the plug-in's view
// is embedded in, and the run loop a host lends the plug-in through its frame
// (IRunLoop), serviced while the test waits.
#pragma once

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "support/Waiting.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace rawhost
{

using namespace Steinberg;

class RunLoop final : public U::Implements<U::Directly<IPlugFrame, Linux::IRunLoop>>
{
public:
    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultOk; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;

    // Dispatches the plug-in's file-descriptor events and timers for a while.
    void run (std::chrono::milliseconds duration);

    // Dispatches them until condition holds; false when the hang guard ran
    // out first.
    template <typename Condition>
    bool runUntil (Condition&& condition)
    {
        return kv7test::waitUntil (condition, [this] { run (std::chrono::milliseconds (10)); });
    }

    size_t numHandlers() const { return handlers.size() + timers.size(); }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// A 32-bit 0xRRGGBB capture of the window.
struct Screenshot
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at (int x, int y) const { return pixels[static_cast<size_t> (y * width + x)]; }
};

class EditorWindow
{
public:
    EditorWindow (int width, int height);
    ~EditorWindow();

    bool isOpen() const { return display != nullptr; }
    void* nativeHandle() const;
    Screenshot capture() const;

    // Presses and releases the left button at a point of the window, through
    // the X server's input (XTEST) as a user's pointer would.
    void click (int x, int y) const;

private:
    ::_XDisplay* display = nullptr;
    unsigned long window = 0;
    int width, height;
};

} // namespace rawhost
