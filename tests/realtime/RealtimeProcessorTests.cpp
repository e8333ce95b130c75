// processBlock on a watched audio thread: whatever the host does between
// blocks, the pedal allocates nothing, frees nothing and takes no lock while
// it processes.
#include "FootController.h"
#include "ProcessorHelpers.h"
#include "realtime/WatchedCalls.h"

#include <catch2/catch.hpp>

#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using Kind = kv7test::AudioThreadGuard::Kind;

// What a host may do between two blocks; each watched block follows one.
enum class HostAction
{
    // The order here is the order of play: playWatched casts the block index to this enum, so
    // `count` has to stay last to give the number of actions.
    turnKnobs,
    toggleFootswitch,
    hostBypass,
    nonFiniteInput,
    restoreStateOnAnotherThread,
    count
};

// blockSize can exceed preparedBlock: the last of the watched sizes prepares 512 samples and then
// plays 2048 at a time.
struct Run
{
    double sampleRate;
    int numChannels;
    int preparedBlock;
    int blockSize;
};

// Plays a tenth of a second (and at least a few rounds of every action) in
// blocks of run.blockSize, the guard watching each process call alone.
void playWatched (const Run& run, kv7test::AudioThreadGuard& guard)
{
    Kv7Processor processor;
    const auto layout = run.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    REQUIRE (processor.setBusesLayout ({ { layout }, { layout } }));
    processor.prepareToPlay (run.sampleRate, run.preparedBlock);

    juce::MemoryBlock savedState;
    // Taken before any knob moves, so each later restore puts back the values the processor
    // started with.
    processor.getStateInformation (savedState);

    const auto source = kv7test::pluckedSignal (run.numChannels, run.blockSize, run.sampleRate, 0.8f);
    juce::AudioBuffer<float> buffer (run.numChannels, run.blockSize);
    juce::MidiBuffer midi;

    constexpr int blocksPerAction = 3;
    const auto numActions = static_cast<int> (HostAction::count);
    // Five actions of three blocks make a round of 15, and at least four rounds, 60 blocks, are
    // played. At 48000 Hz, blocks of 4096 would give only 1 by duration, so 60 are played; single
    // samples give 4800.
    const auto numBlocks =
        juce::jmax (4 * numActions * blocksPerAction, static_cast<int> (0.1 * run.sampleRate / run.blockSize));

    for (int b = 0; b < numBlocks; ++b)
    {
        // Processing works in place and one action writes NaN and infinity into the buffer, so
        // each block starts again from the untouched source.
        buffer.makeCopyOf (source, true);
        // Blocks 0 to 2 turn the knobs, 3 to 5 use the footswitch, and so on up to 12 to 14, which
        // restore the state; block 15 starts the next round.
        const auto action = static_cast<HostAction> ((b / blocksPerAction) % numActions);
        const auto firstOfAction = b % blocksPerAction == 0;
        auto hostBypassed = false;

        switch (action)
        {
            case HostAction::turnKnobs:
                // The divisors make both ends of a knob's range reachable: over the three blocks
                // volume goes 0, 0.5, 1. Sustain starts one step further each round, as 15 % 7 is
                // 1.
                kv7test::setControls (processor,
                                      static_cast<float> (b % 7) / 6.0f,
                                      static_cast<float> (b % 5) / 4.0f,
                                      static_cast<float> (b % 3) / 2.0f,
                                      false);
                break;
            case HostAction::toggleFootswitch:
                // On for the first block and off for the next two, so switching on, switching off
                // and a block after the change are all watched.
                kv7test::setParameter (processor, "bypass", firstOfAction ? 1.0f : 0.0f);
                break;
            case HostAction::hostBypass:
                hostBypassed = firstOfAction;
                break;
            case HostAction::nonFiniteInput:
                // The first sample of the first channel and the last of the last. In mono with
                // blocks of one sample these are the same, and infinity replaces the NaN.
                buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (run.numChannels - 1, run.blockSize - 1, std::numeric_limits<float>::infinity());
                break;
            case HostAction::restoreStateOnAnotherThread:
                // Joined before the watched call, so the restore is complete by then. Starting a
                // thread may itself allocate, which is why it happens while the guard is not
                // armed.
                if (firstOfAction)
                    std::thread ([&]
                                 { processor.setStateInformation (savedState.getData(), (int) savedState.getSize()); })
                        .join();
                break;
            case HostAction::count:
                break;
        }

        guard.watch (
            [&]
            {
                if (hostBypassed)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
            });
    }
}
} // namespace

TEST_CASE ("processBlock allocates nothing and takes no lock, whatever the host does between blocks", "[realtime]")
{
    for (const auto sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const auto numChannels : { 1, 2 })
            for (const auto& [preparedBlock, blockSize] : kv7test::watchedBlockSizes)
            {
                // A fresh guard for each combination, so a failing count belongs to the rate,
                // channels and block size named below.
                kv7test::AudioThreadGuard guard;
                playWatched ({ sampleRate, numChannels, preparedBlock, blockSize }, guard);

                INFO (sampleRate << " Hz, " << numChannels << " channel(s), blocks of " << blockSize << " ("
                                 << preparedBlock << " prepared)");
                for (const auto kind : { Kind::allocation, Kind::release, Kind::lock })
                {
                    INFO (guard.whereFirst (kind));
                    CHECK (guard.count (kind) == 0);
                }
            }
}

TEST_CASE ("the foot controller's MIDI allocates nothing and takes no lock, however much of it comes and "
           "whatever it is",
           "[realtime][footcontroller]")
{
    Kv7Processor pedal;
    kv7::FootController controller (pedal);
    kv7::FootController::Input input (controller);

    // A flood of 10,000 messages in one period: the footswitch, the knobs and
    // the presets over and over, a long System Exclusive, and noise.
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < 10000; ++i)
    {
        // Three of every four messages are control changes on controllers 80 to 82, with the
        // channel following i: i = 5 gives 0xb5, 81, 5. The fourth is a program change, to program
        // 3 or 7.
        const auto value = static_cast<std::uint8_t> (i % 128);
        if (i % 4 == 3)
            flood.insert (flood.end(), { 0xc0, static_cast<std::uint8_t> (i % 8) });
        else
            flood.insert (flood.end(),
                          { static_cast<std::uint8_t> (0xb0 + i % 16), static_cast<std::uint8_t> (80 + i % 4), value });
    }
    // No 0xf7 closes the System Exclusive: its 65536 data bytes run straight into the noise.
    flood.push_back (0xf0);
    flood.insert (flood.end(), 1 << 16, 0x55);
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random (11);
    for (int i = 0; i < (1 << 16); ++i)
        flood.push_back (static_cast<std::uint8_t> (random()));

    // Either footswitch, on any channel or one, and while a control learns.
    const struct
    {
        kv7::FootswitchMode mode;
        int channel;
        bool learning;
    } mappings[] = {
        { kv7::FootswitchMode::latching, kv7::anyChannel, false },
        { kv7::FootswitchMode::momentary, kv7::anyChannel, false },
        { kv7::FootswitchMode::latching, 5, false },
        { kv7::FootswitchMode::latching, kv7::anyChannel, true },
    };

    for (const auto& m : mappings)
    {
        kv7::FootControllerMapping mapping;
        mapping.footswitchMode = m.mode;
        mapping.channel = m.channel;
        controller.setMapping (mapping);
        // The controller is shared by all the mappings, so learning is set or cleared for each
        // one, outside the watched call.
        controller.learn (m.learning ? std::optional (kv7::ControlTarget::sustain) : std::nullopt);

        kv7test::AudioThreadGuard guard;
        guard.watch ([&] { input.take (flood.data(), flood.size()); });
        for (const auto kind : { Kind::allocation, Kind::release, Kind::lock })
        {
            INFO (guard.whereFirst (kind));
            CHECK (guard.count (kind) == 0);
        }
    }
}

TEST_CASE ("the audio-thread guard sees allocations, releases and locks, and where they were made", "[realtime]")
{
    kv7test::AudioThreadGuard guard;
    std::mutex mutex;
    // Seen from outside, so the compiler cannot leave the allocation out.
    static float* volatile allocated = nullptr;

    guard.watch (
        [&]
        {
            // The block is declared after the lock, so it is freed first, and both end inside the
            // watched call: one lock, one allocation and one release.
            std::lock_guard lock (mutex);
            juce::HeapBlock<float> block (64);
            allocated = block.get();
        });

    REQUIRE (allocated != nullptr);
    CHECK (guard.allocations() == 1);
    CHECK (guard.releases() == 1);
    CHECK (guard.locks() == 1);
    // The 256 bytes are the block's 64 floats of 4 bytes each.
    for (const auto& [kind, expected] : { std::pair{ Kind::lock, "pthread_mutex_lock" },
                                          { Kind::allocation, "allocation of 256 bytes" },
                                          { Kind::release, "kv7_tests" } })
    {
        const auto where = guard.whereFirst (kind);
        INFO (where);
        CHECK (where.find (expected) != std::string::npos);
    }
}
