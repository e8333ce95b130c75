// The built LV2 bundles' run call (the stereo and the mono pedal's) on a watched audio thread, driven by the
// lilv host as LV2 hosts drive it: whatever the host does between runs,
// nothing is allocated or freed, and no lock is taken. The pedal calls its
// processor directly (no callback lock), and takes a host's control port or
// patch:Set into the parameter's value alone, its listeners told later off
// the audio thread.
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Plugins.h"
#include "realtime/WatchedCalls.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// What a host may do between two runs; each watched run follows one.
enum class HostAction
{
    turnKnobsThroughPorts,
    turnKnobsThroughPatchSet,
    askForValuesThroughPatchGet,
    toggleFootswitch,
    toggleHostBypass,
    nonFiniteInput,
    restoreStateOnAnotherThread,
    count
};

void playWatched (const kv7lv2::Plugin& plugin,
                  double sampleRate,
                  kv7test::BlockSizes sizes,
                  kv7test::AudioThreadGuard& guard,
                  const kv7lv2::HostOffer& offer = {})
{
    const auto preparedBlock = static_cast<uint32_t> (sizes.prepared);
    const auto blockSize = static_cast<uint32_t> (sizes.played);
    kv7lv2::Lv2Pedal pedal (plugin.bundle, plugin.uri, sampleRate, preparedBlock, offer);
    pedal.wrapRuns ([&] (const std::function<void()>& runPlugin) { guard.watch (runPlugin); });
    pedal.activate();
    const auto savedState = pedal.saveState();

    std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { outLeft.data(), outRight.data() };

    constexpr int runsPerAction = 3;
    const auto numActions = static_cast<int> (HostAction::count);
    const auto numRuns = std::max (4 * numActions * runsPerAction, static_cast<int> (0.1 * sampleRate / blockSize));

    for (int r = 0; r < numRuns; ++r)
    {
        for (uint32_t i = 0; i < blockSize; ++i)
            left[i] = right[i] = 0.5f * std::sin (0.02f * static_cast<float> (r * (int) blockSize + (int) i));

        const auto action = static_cast<HostAction> ((r / runsPerAction) % numActions);
        const auto firstOfAction = r % runsPerAction == 0;

        switch (action)
        {
            case HostAction::turnKnobsThroughPorts:
                pedal.setControl ("sustain", (float) (r % 7) / 6.0f);
                pedal.setControl ("tone", (float) (r % 5) / 4.0f);
                pedal.setControl ("volume", (float) (r % 3) / 2.0f);
                break;
            case HostAction::turnKnobsThroughPatchSet:
                pedal.sendPatchSet (plugin.uri + ":sustain", (float) (r % 4) / 3.0f);
                pedal.sendPatchSet (plugin.uri + ":volume", (float) (r % 6) / 5.0f);
                break;
            case HostAction::askForValuesThroughPatchGet:
                pedal.sendPatchGet();
                break;
            case HostAction::toggleFootswitch:
                pedal.setControl ("bypass", firstOfAction ? 1.0f : 0.0f);
                break;
            case HostAction::toggleHostBypass:
                pedal.setControl ("enabled", firstOfAction ? 0.0f : 1.0f);
                break;
            case HostAction::nonFiniteInput:
                left[0] = std::numeric_limits<float>::quiet_NaN();
                right[blockSize - 1] = std::numeric_limits<float>::infinity();
                break;
            case HostAction::restoreStateOnAnotherThread:
                if (firstOfAction)
                    std::thread ([&] { pedal.restoreState (savedState); }).join();
                break;
            case HostAction::count:
                break;
        }

        pedal.run (in, out, blockSize);
    }
}
} // namespace

TEST_CASE ("the LV2 bundle's run allocates nothing and takes no lock", "[realtime]")
{
    for (const auto& plugin : { kv7lv2::stereoPedal, kv7lv2::monoPedal })
        for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto& sizes : kv7test::watchedBlockSizes)
            {
                kv7test::AudioThreadGuard guard;
                playWatched (plugin, sampleRate, sizes, guard);

                INFO (plugin.what << ", " << sampleRate << " Hz, runs of " << sizes.played << " (" << sizes.prepared
                                  << " prepared)");
                kv7test::checkNothingAllocatedOrLocked (guard);
            }
}

TEST_CASE ("the LV2 bundle's run allocates nothing and takes no lock also for a host that gives it "
           "only the URID map, its atom ports unconnected",
           "[realtime]")
{
    // No maximum block announced: the pedal takes its default and splits
    // longer runs, as lv2apply and hosts like it need.
    kv7lv2::HostOffer mapOnly;
    mapOnly.onlyUridMap = true;
    mapOnly.connectAtomInput = mapOnly.connectAtomOutput = false;

    for (const auto& plugin : { kv7lv2::stereoPedal, kv7lv2::monoPedal })
        for (const auto& sizes : kv7test::watchedBlockSizes)
        {
            kv7test::AudioThreadGuard guard;
            playWatched (plugin, 48000.0, sizes, guard, mapOnly);

            INFO (plugin.what << ", runs of " << sizes.played);
            kv7test::checkNothingAllocatedOrLocked (guard);
        }
}
