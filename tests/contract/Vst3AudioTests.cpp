// Audio through the VST3 process call as real hosts make it: both bypasses,
// the buses hosts pass (mono tracks, unconnected channels) and calls longer
// than the announced maximum, through the raw VST3 interfaces.
#include "ContractInstance.h"
#include "support/Alignment.h"

#include <algorithm>
#include <array>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace Steinberg;
using namespace rawhost;
using namespace kv7contract;

TEST_CASE ("audio through process: both bypasses pass the input through undelayed", "[host][audio]")
{
    Instance instance;
    instance.activate();
    const auto input = testSignal (2, 512);

    SECTION ("processing changes the sound and reports the delay it measures")
    {
        const auto output = processBlock (*instance.processor, input);
        REQUIRE (output.size() == 2);
        CHECK (allFinite (output));
        CHECK (output != input);

        // Low drive, bright tone: nearly linear. The oversampler's delay is
        // fractional and the pedal reports the next whole sample.
        ParameterChanges nearlyLinear;
        nearlyLinear.add (parameterId ("sustain"), 0.0);
        nearlyLinear.add (parameterId ("tone"), 1.0);
        processBlock (*instance.processor, testSignal (2, 512), &nearlyLinear);
        const auto noise = kv7test::quietNoise (512);
        const auto delayed = processBlock (*instance.processor, { noise, noise });
        const auto latency = static_cast<int> (instance.processor->getLatencySamples());
        const auto measured = kv7test::bestAlignment (noise, delayed[0], 16);
        INFO ("reported latency " << latency << ", measured delay " << measured);
        CHECK (latency > 0);
        CHECK ((measured == latency || measured == latency - 1));
    }

    SECTION ("the host bypass")
    {
        ParameterChanges changes;
        changes.add (hostBypassId, 1.0);
        CHECK (processBlock (*instance.processor, input, &changes) == input);
        CHECK (processBlock (*instance.processor, input) == input);
    }

    SECTION ("the plug-in's own bypass")
    {
        ParameterChanges changes;
        changes.add (parameterId ("bypass"), 1.0);
        CHECK (processBlock (*instance.processor, input, &changes) == input);
        CHECK (processBlock (*instance.processor, input) == input);
    }

    SECTION ("parameter changes in the queue reach the sound")
    {
        ParameterChanges changes;
        changes.add (parameterId ("volume"), 0.0);
        processBlock (*instance.processor, input, &changes);

        std::vector<std::vector<float>> output;
        for (int block = 0; block < 100; ++block)
            output = processBlock (*instance.processor, input);

        float peak = 0.0f;
        for (auto& channel : output)
            for (auto sample : channel)
                peak = std::max (peak, std::abs (sample));
        CHECK (peak < 1.0e-6f);
    }
}

//==============================================================================
namespace
{
// Runs a signal through in blocks, the settings arriving with the first one,
// and returns every output channel whole.
std::vector<std::vector<float>> processInBlocks (Instance& instance,
                                                 const std::vector<std::vector<float>>& input,
                                                 const NullChannels& nullChannels = {},
                                                 size_t blockSize = 512)
{
    std::vector<std::vector<float>> output (input.size());

    for (size_t start = 0; start < input.front().size(); start += blockSize)
    {
        ParameterChanges settings;
        if (start == 0)
            for (auto [id, value] : { std::pair{ "sustain", 0.8 }, { "tone", 0.3 }, { "volume", 0.6 } })
                settings.add (parameterId (id), value);

        std::vector<std::vector<float>> block;
        for (auto& channel : input)
            block.emplace_back (channel.begin() + static_cast<long> (start),
                                channel.begin() + static_cast<long> (start + blockSize));

        const auto processed = processBlock (*instance.processor, block, &settings, nullChannels);
        REQUIRE (processed.size() == input.size());
        for (size_t c = 0; c < input.size(); ++c)
            output[c].insert (output[c].end(), processed[c].begin(), processed[c].end());
    }

    return output;
}
} // namespace

TEST_CASE ("buses as real hosts pass them: the connected channel sounds exactly as in mono", "[host][audio]")
{
    const auto signal = testSignal (2, 8 * 512);

    Instance monoInstance;
    auto mono = Vst::SpeakerArr::kMono;
    REQUIRE (monoInstance.processor->setBusArrangements (&mono, 1, &mono, 1) == kResultTrue);
    monoInstance.activate();
    const auto expected = processInBlocks (monoInstance, { signal[0] })[0];
    REQUIRE (std::any_of (expected.begin(), expected.end(), [] (float sample) { return std::abs (sample) > 0.1f; }));

    struct Case
    {
        const char* what;
        Vst::SpeakerArrangement requestedInput, requestedOutput;
        NullChannels nullChannels;
    };
    const Case cases[] = {
        // Ardour 7 on a mono track (strict I/O): it asks for stereo in and
        // mono out, which is refused, and then passes two channels each way.
        { "stereo in, mono out asked, two channels passed", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, {} },
        // Hosts may leave channels they have not connected null.
        { "stereo, input channel 1 null", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { { 1 }, {} } },
        { "stereo, output channel 1 null", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { {}, { 1 } } },
        { "stereo, channel 1 null both ways", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, { { 1 }, { 1 } } },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        Instance instance;
        auto input = c.requestedInput, output = c.requestedOutput;
        instance.processor->setBusArrangements (&input, 1, &output, 1);
        instance.activate();
        const auto processed = processInBlocks (instance, signal, c.nullChannels);
        CHECK (processed[0] == expected);
        CHECK (allFinite (processed));
    }
}

TEST_CASE ("a call longer than the host's announced maximum goes through in pieces of that size", "[host][audio]")
{
    // The VST3 interfaces forbid it, yet a host that does it must not make the
    // plug-in write past its buffers (the sanitizer build checks that too).
    constexpr size_t maxBlock = 128;
    const auto signal = testSignal (2, 16 * maxBlock);

    Instance withinMaximum;
    withinMaximum.activate (48000.0, static_cast<int32> (maxBlock));
    const auto expected = processInBlocks (withinMaximum, signal, {}, maxBlock);

    for (const size_t longBlock : { 2 * maxBlock, 8 * maxBlock })
    {
        INFO ("calls of " << longBlock << " samples");
        Instance overMaximum;
        overMaximum.activate (48000.0, static_cast<int32> (maxBlock));
        CHECK (processInBlocks (overMaximum, signal, {}, longBlock) == expected);
    }
}
