// The product's chain against the straightforward reference, bit for bit:
// every signal, setting, rate, block split, control change and bypass toggle
// must give exactly the same samples.
#include "ProcessorHelpers.h"
#include "support/ReferenceFuzz.h"

#include <catch2/catch.hpp>

using namespace kv7test;

namespace
{
// The last kind mixes values that are not finite or far too large into a quiet sine. The others
// stay within full scale.
enum class Signal
{
    pluck,
    noise,
    sweep,
    nonFinite
};

juce::AudioBuffer<float> makeSignal (Signal signal, int channels, int samples, double rate)
{
    if (signal == Signal::pluck)
        return pluckedSignal (channels, samples, rate, 0.8f);

    juce::AudioBuffer<float> buffer (channels, samples);
    // The fixed seed gives the same noise on every run, so a difference that is found can be found
    // again. Channels are filled one after the other from this one generator, so in noise the two
    // channels differ, while the sweep and the damaged sine are the same on both.
    juce::Random random (1234);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const auto t = static_cast<float> (i / rate);
            float x = 0.0f;
            // The sweep's phase is (40 + 4000t)t, so its frequency is 40 + 8000t: from 40 Hz to
            // 2040 Hz over the quarter second used here. In the damaged sine the first matching
            // condition wins, and the opening block already holds every kind: the largest negative
            // float at sample 3, 1000.5 at 5, infinity at 7 and NaN at 13.
            if (signal == Signal::noise)
                x = random.nextFloat() * 2.0f - 1.0f;
            else if (signal == Signal::sweep)
                x = 0.9f * std::sin (juce::MathConstants<float>::twoPi * (40.0f + 4000.0f * t) * t);
            else
                x = (i % 997 == 13)   ? std::numeric_limits<float>::quiet_NaN()
                    : (i % 1999 == 7) ? std::numeric_limits<float>::infinity()
                    : (i % 1499 == 3) ? -std::numeric_limits<float>::max()
                    : (i % 2503 == 5) ? 1000.5f
                                      : 0.5f * std::sin (0.01f * static_cast<float> (i));
            buffer.setSample (c, i, x);
        }

    return buffer;
}

struct Step
{
    // Counted in blocks from 0. The steps of a case must stand in rising order, one per block at
    // most, because only the next one is ever compared with the current block.
    int atBlock;
    kv7::Setting setting;
};

struct Case
{
    const char* what;
    Signal signal;
    double rate;
    int maxBlock;
    std::vector<int> blockSizes; // cycled
    int channels;
    std::vector<Step> steps;
};

// The reference takes the values the processor's parameters hold, which the
// parameters' 0.001 steps may have rounded.
kv7::Setting asStored (Kv7Processor& processor, bool bypass)
{
    return { { parameterValue (processor, "sustain"),
               parameterValue (processor, "tone"),
               parameterValue (processor, "volume") },
             bypass };
}

// Feeds the same blocks and settings to both chains, each keeping its state from block to block,
// and records only the first sample that differs. Later differences would mostly follow from that
// one.
void checkIdentical (const Case& c)
{
    INFO (c.what << " at " << c.rate << " Hz, " << c.channels << " channel(s)");

    Kv7Processor product;
    // The layout comes before prepareToPlay, so that the processor is prepared for the single
    // channel it will be given.
    if (c.channels == 1)
        REQUIRE (product.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    product.prepareToPlay (c.rate, c.maxBlock);

    ReferenceFuzz reference;
    reference.prepare (c.rate, c.maxBlock);

    // A quarter of a second: 12000 samples at 48 kHz, or 125 blocks of 128 and 64 in turn, well
    // past the last step at block 35.
    const auto input = makeSignal (c.signal, c.channels, static_cast<int> (c.rate * 0.25), c.rate);
    kv7::Setting setting;
    size_t nextStep = 0;
    int block = 0;
    juce::String firstDifference;

    for (int start = 0; start < input.getNumSamples(); ++block)
    {
        if (nextStep < c.steps.size() && c.steps[nextStep].atBlock == block)
        {
            const auto& step = c.steps[nextStep].setting;
            setControls (product, step);
            // The knobs are read back after they have been set, so this order matters: read
            // earlier, the reference would play this block with the previous setting.
            setting = asStored (product, step.bypass);
            ++nextStep;
        }

        // Sizes repeat from the start of the list, so with { 300, 17, 129 } block 4 has 17
        // samples. The last block is cut to what is left of the input.
        const auto length =
            juce::jmin (c.blockSizes[static_cast<size_t> (block) % c.blockSizes.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> mine (c.channels, length), theirs (c.channels, length);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            mine.copyFrom (ch, 0, input, ch, start, length);
            theirs.copyFrom (ch, 0, input, ch, start, length);
        }

        juce::MidiBuffer midi;
        product.processBlock (mine, midi);
        reference.process (theirs, setting);

        // Comparing bytes is stricter than ==, which would take 0 and -0 for equal, and it lets a
        // NaN match the same NaN. Both loops stop once the text is no longer empty.
        for (int ch = 0; ch < c.channels && firstDifference.isEmpty(); ++ch)
            for (int i = 0; i < length && firstDifference.isEmpty(); ++i)
                if (std::memcmp (mine.getReadPointer (ch, i), theirs.getReadPointer (ch, i), sizeof (float)) != 0)
                    firstDifference << "block " << block << ", channel " << ch << ", sample " << i << ": "
                                    << mine.getSample (ch, i) << " instead of " << theirs.getSample (ch, i);

        start += length;
    }

    INFO (firstDifference);
    CHECK (firstDifference.isEmpty());
}
} // namespace

TEST_CASE ("the chain matches the straightforward reference bit for bit", "[chain][identity]")
{
    const kv7::Setting defaults{};
    const kv7::Setting allUp{ { 1.0f, 1.0f, 1.0f }, false };
    const kv7::Setting allDown{ { 0.0f, 0.0f, 0.0f }, false };
    const kv7::Setting dark{ { 0.9f, 0.1f, 0.6f }, false };
    const kv7::Setting bypassed{ { 0.3f, 0.8f, 0.9f }, true };

    // Every case has a step at block 0, so no run depends on the processor's default parameters
    // agreeing with a default Setting.
    const std::vector<Case> cases{
        { "pluck, defaults, even blocks", Signal::pluck, 48000.0, 256, { 256 }, 2, { { 0, defaults } } },
        { "pluck, all controls up", Signal::pluck, 44100.0, 512, { 512 }, 2, { { 0, allUp } } },
        { "noise, all down then up mid-stream",
          Signal::noise,
          96000.0,
          1024,
          { 1024 },
          2,
          { { 0, allDown }, { 3, allUp }, { 5, dark } } },
        { "sweep, uneven blocks",
          Signal::sweep,
          48000.0,
          512,
          { 1, 7, 33, 100, 257, 512, 31 },
          2,
          { { 0, dark }, { 4, defaults } } },
        { "pluck, mono, uneven blocks",
          Signal::pluck,
          44100.0,
          300,
          { 300, 17, 129 },
          1,
          { { 0, allUp }, { 6, dark } } },
        { "noise, 192 kHz, big blocks",
          Signal::noise,
          192000.0,
          4096,
          { 4096, 4000 },
          2,
          { { 0, defaults }, { 2, allUp } } },
        { "bypass toggled on and off",
          Signal::pluck,
          48000.0,
          128,
          { 128, 64 },
          2,
          { { 0, dark }, { 10, bypassed }, { 20, allUp }, { 30, bypassed }, { 35, defaults } } },
        { "blocks longer than prepared for", Signal::sweep, 48000.0, 64, { 1000, 64, 777 }, 2, { { 0, allUp } } },
        { "NaN, infinity and huge samples in the input",
          Signal::nonFinite,
          48000.0,
          256,
          { 256, 100 },
          2,
          { { 0, allUp }, { 8, bypassed }, { 9, defaults } } },
    };

    for (const auto& c : cases)
        checkIdentical (c);
}
