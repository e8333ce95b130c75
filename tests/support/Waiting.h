// How the tests wait: for an event, never for a stretch of time, so that a
// busy machine makes them slower but never changes their answer. The one
// bound is a guard against a hang, far beyond anything load can explain; a
// wait that reaches it prints the stacks of the test's threads and of every
// program the test started, before the test fails and stops them.
#pragma once

#include "support/ThreadStacks.h"

#include <chrono>
#include <thread>

namespace kv7test
{

constexpr std::chrono::minutes hangGuard{ 3 };

// Runs step (which services what the test waits on: an event loop, a UI's
// idle call, or a short sleep) until condition holds. False when the guard
// ran out first.
template <typename Condition, typename Step>
bool waitUntil (Condition&& condition, Step&& step, std::chrono::milliseconds guard = hangGuard)
{
    const auto giveUp = std::chrono::steady_clock::now() + guard;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
        {
            printThreadStacksOfTestAndChildren();
            return false;
        }
        step();
    }
    return true;
}

template <typename Condition>
bool waitUntil (Condition&& condition)
{
    return waitUntil (condition, [] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); });
}

} // namespace kv7test
