// The built bundle's process call on a watched audio thread, driven through
// the raw VST3 interfaces as a DAW drives it: whatever the host does between
// blocks, nothing is allocated or freed, and the only locks are JUCE's own:
// its callback lock around each processBlock, and the listener lists of the
// parameter and the processor when it passes on a host's parameter change.
#include "HostBytes.h"
#include "RawHost.h"
#include "realtime/WatchedCalls.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <thread>

using namespace Steinberg;
using namespace rawhost;

namespace
{
// What a host may do between two blocks; each watched block follows one.
enum class HostAction
{
    turnKnobs,
    toggleFootswitch,
    toggleHostBypass,
    nonFiniteInput,
    restoreStateOnAnotherThread,
    count
};

struct Bus
{
    const char* what;
    Vst::SpeakerArrangement arrangement;
    size_t numChannels;
    NullChannels nullChannels;
};

struct Run
{
    double sampleRate;
    const Bus& bus;
    int32 preparedBlock;
    int32 blockSize;
};

struct Watched : kv7test::WatchedCalls
{
    int failedCalls = 0;
};

void playWatched (const Run& run, Watched& watched)
{
    PluginInstance instance (builtModule().newFactory());
    REQUIRE (instance.error.empty());
    auto arrangement = run.bus.arrangement;
    REQUIRE (instance.processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == kResultTrue);
    REQUIRE (instance.activate (run.sampleRate, run.preparedBlock));
    const auto savedState = instance.state();

    const auto blockSize = static_cast<size_t> (run.blockSize);
    ProcessCall call (run.bus.numChannels, blockSize, run.bus.nullChannels);

    constexpr int blocksPerAction = 3;
    const auto numActions = static_cast<int> (HostAction::count);
    const auto numBlocks =
        std::max (4 * numActions * blocksPerAction, static_cast<int> (0.1 * run.sampleRate / run.blockSize));

    for (int b = 0; b < numBlocks; ++b)
    {
        for (size_t channel = 0; channel < run.bus.numChannels; ++channel)
            for (size_t i = 0; i < blockSize; ++i)
                call.input (channel)[i] = 0.5f * std::sin (0.02f * static_cast<float> ((b * run.blockSize) + (int) i));

        const auto action = static_cast<HostAction> ((b / blocksPerAction) % numActions);
        const auto firstOfAction = b % blocksPerAction == 0;
        ParameterChanges changes;

        switch (action)
        {
            case HostAction::turnKnobs:
                changes.add (parameterId ("sustain"), (b % 7) / 6.0);
                changes.add (parameterId ("tone"), (b % 5) / 4.0, run.blockSize / 2);
                changes.add (parameterId ("volume"), (b % 3) / 2.0, run.blockSize - 1);
                break;
            case HostAction::toggleFootswitch:
                changes.add (parameterId ("bypass"), firstOfAction ? 1.0 : 0.0);
                break;
            case HostAction::toggleHostBypass:
                changes.add (hostBypassId, firstOfAction ? 1.0 : 0.0);
                break;
            case HostAction::nonFiniteInput:
                call.input (0)[0] = std::numeric_limits<float>::quiet_NaN();
                call.input (run.bus.numChannels - 1)[blockSize - 1] = std::numeric_limits<float>::infinity();
                break;
            case HostAction::restoreStateOnAnotherThread:
                if (firstOfAction)
                    std::thread ([&] { instance.restore (savedState); }).join();
                break;
            case HostAction::count:
                break;
        }

        tresult result = kResultOk;
        watched.guard.watch ([&] { result = call.run (*instance.processor, run.blockSize, &changes); });

        watched.count ({ run.preparedBlock, run.blockSize }, changes.getParameterCount());
        watched.failedCalls += result == kResultOk ? 0 : 1;
    }
}
} // namespace

TEST_CASE ("the bundle's process allocates nothing, and locks only JUCE's own locks", "[realtime]")
{
    const Bus buses[] = {
        { "mono", Vst::SpeakerArr::kMono, 1, {} },
        { "stereo", Vst::SpeakerArr::kStereo, 2, {} },
        // As Ardour and other hosts pass channels they have not connected.
        { "stereo, channel 1 null both ways", Vst::SpeakerArr::kStereo, 2, { { 1 }, { 1 } } },
        { "stereo, input channel 1 null", Vst::SpeakerArr::kStereo, 2, { { 1 }, {} } },
    };
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& bus : buses)
            for (const auto& sizes : kv7test::watchedBlockSizes)
            {
                Watched watched;
                playWatched ({ sampleRate, bus, sizes.prepared, sizes.played }, watched);

                INFO (sampleRate << " Hz, " << bus.what << ", blocks of " << sizes.played << " (" << sizes.prepared
                                 << " prepared)");
                CHECK (watched.failedCalls == 0);
                kv7test::checkOnlyJuceLocks (watched);
            }
}
