// What the audio-thread tests share: the block sizes they play in, and for
// the bundles' audio calls, what may be counted against JUCE (the VST3's)
// and the checks that nothing else happened.
#pragma once

#include "realtime/AudioThreadGuard.h"

#include <catch2/catch.hpp>

namespace kv7test
{

struct BlockSizes
{
    int prepared; // the most the host announces
    int played;   // the samples it passes in each call
};

// From single samples to large blocks, and a host breaking the size it
// announced.
inline constexpr BlockSizes watchedBlockSizes[] = { { 1, 1 },     { 16, 16 },     { 64, 64 },
                                                    { 256, 256 }, { 4096, 4096 }, { 512, 4 * 512 } };

// The calls of a bundle's audio function a test watched. JUCE takes its
// callback lock around each processBlock, and locks the listener lists of the
// parameter and the processor when it passes on a host's parameter change.
struct WatchedCalls
{
    AudioThreadGuard guard;
    int processBlocks = 0, parameterChanges = 0;

    // One call of `played` samples with this many parameter changes; a call
    // longer than prepared reaches processBlock in prepared-size pieces.
    void count (BlockSizes sizes, int changes)
    {
        processBlocks += (sizes.played + sizes.prepared - 1) / sizes.prepared;
        parameterChanges += changes;
    }

    int locksJuceMayTake() const { return processBlocks + 2 * parameterChanges; }
};

// Nothing was allocated or freed.
inline void checkNothingAllocated (const AudioThreadGuard& guard)
{
    using Kind = AudioThreadGuard::Kind;
    for (const auto kind : { Kind::allocation, Kind::release })
    {
        INFO (guard.whereFirst (kind));
        CHECK (guard.count (kind) == 0);
    }
}

// Nothing was allocated or freed, and no lock taken but JUCE's own.
inline void checkOnlyJuceLocks (const WatchedCalls& watched)
{
    checkNothingAllocated (watched.guard);
    INFO (watched.guard.whereFirst (AudioThreadGuard::Kind::lock));
    CHECK (watched.guard.locks() <= watched.locksJuceMayTake());
}

// Nothing was allocated or freed, and no lock taken at all.
inline void checkNothingAllocatedOrLocked (const AudioThreadGuard& guard)
{
    checkNothingAllocated (guard);
    INFO (guard.whereFirst (AudioThreadGuard::Kind::lock));
    CHECK (guard.locks() == 0);
}

} // namespace kv7test
