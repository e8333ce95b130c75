// Catch2's own implementation, compiled once for all the test programs of a
// build: with Catch2 2's single header it takes longer than any test file.
#define CATCH_CONFIG_RUNNER
#include "CatchSession.h"
#include "support/ThreadStacks.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
// Longer than any test case takes on a busy machine in a sanitizer build
// (Ardour's session, the longest, takes a few minutes), and shorter than
// ctest's own timeout, which would stop the test without a word.
constexpr std::chrono::minutes testCaseGuard{ 20 };

// Watches each test case: one that runs past the guard is hung somewhere no
// wait of the test's own could see (inside a host's call, a read that never
// ends). It prints every thread's stack of the test and of the programs it
// started, then ends them all, so that the log shows where it hung.
class HangWatch final
{
public:
    HangWatch() : watcher ([this] { watch(); }) {}

    ~HangWatch()
    {
        {
            const std::lock_guard lock (mutex);
            quitting = true;
        }
        changed.notify_all();
        watcher.join();
    }

    void started (const std::string& name)
    {
        {
            const std::lock_guard lock (mutex);
            testCase = name;
            deadline = std::chrono::steady_clock::now() + testCaseGuard;
            running = true;
        }
        changed.notify_all();
    }

    void ended()
    {
        {
            const std::lock_guard lock (mutex);
            running = false;
        }
        changed.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock (mutex);
        while (! quitting)
        {
            if (! running)
            {
                changed.wait (lock);
                continue;
            }
            if (changed.wait_until (lock, deadline) == std::cv_status::timeout && running
                && std::chrono::steady_clock::now() >= deadline)
            {
                std::cerr << "\n*** the test case \"" << testCase << "\" has run for " << testCaseGuard.count()
                          << " minutes: it hangs. What it and its programs were doing:\n";
                kv7test::printThreadStacksOfTestAndChildren();
                kv7test::killChildren();
                std::_Exit (124);
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::string testCase;
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
    bool quitting = false;
    std::thread watcher;
};

HangWatch& hangWatch()
{
    static HangWatch watch;
    return watch;
}

#if CATCH_VERSION_MAJOR >= 3
using ListenerBase = Catch::EventListenerBase;
#else
using ListenerBase = Catch::TestEventListenerBase;
#endif

class HangWatchListener final : public ListenerBase
{
public:
    using ListenerBase::ListenerBase;

    void testCaseStarting (const Catch::TestCaseInfo& info) override { hangWatch().started (info.name); }
    void testCaseEnded (const Catch::TestCaseStats&) override { hangWatch().ended(); }
};
} // namespace

CATCH_REGISTER_LISTENER (HangWatchListener)

int kv7test::runTests (int argc, char* argv[]) { return Catch::Session().run (argc, argv); }
