// What a crash or a hang leaves in the test log: every thread's stack, with
// function names and source lines. Shown on faults made on purpose, in hidden
// test cases ("[.fault]") that only these tests run, each in a program of its
// own.
#include "BundleHelpers.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kv7test;

namespace
{
std::mutex never;
std::condition_variable neverNotified;

[[gnu::noinline]] void waitOnPurpose()
{
    std::unique_lock lock (never);
    neverNotified.wait (lock, [] { return false; });
}

[[gnu::noinline]] void crashOnPurpose()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

[[gnu::noinline]] void spinOnPurpose()
{
    for (volatile unsigned long turns = 0;; turns = turns + 1)
    {
    }
}

// Whether a line of the output shows the function with its source line, as
// gdb prints a frame: "... crashOnPurpose () at .../EvidenceTests.cpp:33"
// (clang's line tables name it "(anonymous namespace)::crashOnPurpose()").
bool showsWithLine (const juce::String& output, const juce::String& function)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.fromFirstOccurrenceOf (function, false, false).contains (" at ")
            && line.contains ("EvidenceTests.cpp:"))
            return true;
    return false;
}

juce::String runFault (const juce::String& testCase, int& status)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    auto ended = runToEnd ({ self.getFullPathName(), testCase }, self.getParentDirectory());
    status = ended.status;
    return ended.output;
}
} // namespace

TEST_CASE ("fault: a test that crashes while a second thread waits", "[.fault]")
{
    std::thread waiting (waitOnPurpose);
    waiting.detach();
    crashOnPurpose();
}

TEST_CASE ("fault: a test whose program never ends", "[.fault]")
{
    const auto child = fork();
    if (child == 0)
        spinOnPurpose();
    const auto ended = [&] { return waitpid (child, nullptr, WNOHANG) == child; };
    CHECK (waitUntil (
        ended,
        [] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); },
        std::chrono::seconds (1)));
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
}

TEST_CASE ("evidence: a crash prints the stack of every thread, a hang that of every process it waited on",
           "[evidence]")
{
    SECTION ("a test program that crashes")
    {
        int status = 0;
        const auto output = runFault ("fault: a test that crashes while a second thread waits", status);
        INFO (output);
        CHECK (WIFSIGNALED (status));
        CHECK (output.contains ("got SIGSEGV; the stacks of its threads:"));
        CHECK (showsWithLine (output, "crashOnPurpose"));
        CHECK (showsWithLine (output, "waitOnPurpose"));
        CHECK (output.contains ("*** end of the stacks"));
    }

    SECTION ("a wait that reaches its guard")
    {
        int status = 0;
        const auto output = runFault ("fault: a test whose program never ends", status);
        INFO (output);
        CHECK (WIFEXITED (status));
        CHECK (WEXITSTATUS (status) != 0);
        CHECK (output.contains ("*** the stacks of process"));
        CHECK (showsWithLine (output, "spinOnPurpose"));
    }

    SECTION ("a program the test started, which crashes")
    {
        // The library goes with every program a test starts: here a shell
        // that sends itself a segmentation fault.
        const Workspace work;
        const auto [status, output] = runToEnd ({ "sh", "-c", "kill -SEGV $$" }, work.folder);
        INFO (output);
        CHECK (WIFSIGNALED (status));
        CHECK (output.contains ("*** sh (process"));
        CHECK (output.contains ("Thread 1"));
    }
}
