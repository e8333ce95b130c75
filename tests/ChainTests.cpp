// The sound: real audio through prepareToPlay and processBlock, plus the soft
// limiter and the control smoothing on their own.
#include "ProcessorHelpers.h"
#include "support/Alignment.h"

#include <catch2/catch.hpp>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

namespace
{
// Takes the buffer by value, so the caller's input stays as it was and can be used for another run
// or compared with the result.
juce::AudioBuffer<float> process (Kv7Processor& processor, juce::AudioBuffer<float> buffer, int blockSize)
{
    processInBlocks (processor, buffer, blockSize);
    return buffer;
}

// Energy of the signal in a frequency band, from one windowed FFT frame.
double bandEnergy (const juce::AudioBuffer<float>& buffer, int start, double sampleRate, double lowHz, double highHz)
{
    // A frame has 8192 samples, so at 48 kHz the bins lie 5.86 Hz apart and the frame lasts about
    // 171 ms. The buffer must hold that many samples from start on, and only channel 0 is
    // measured.
    constexpr int order = 13;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's transform works in place and needs room for twice the frame; the second half starts
    // as zeros.
    std::vector<float> data (2 * size, 0.0f);

    // The Hann window fades both ends of the frame to zero. Without it, the cut edges would spread
    // strong low notes over the whole spectrum and spoil the weak high band.
    for (int i = 0; i < size; ++i)
        data[static_cast<size_t> (i)] = buffer.getSample (0, start + i)
                                        * (0.5f
                                           - 0.5f
                                                 * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i)
                                                             / static_cast<float> (size)));

    fft.performFrequencyOnlyForwardTransform (data.data());

    double energy = 0.0;
    // Bin 0 holds the constant offset and is left out.
    for (int bin = 1; bin < size / 2; ++bin)
    {
        const auto hz = bin * sampleRate / size;
        // The upper limit is excluded, so bands that touch would not count a bin twice. At 48 kHz,
        // 80 to 400 Hz takes in bins 14 to 68.
        if (hz >= lowHz && hz < highHz)
            energy += static_cast<double> (data[static_cast<size_t> (bin)]) * data[static_cast<size_t> (bin)];
    }
    return energy;
}
} // namespace

TEST_CASE ("silence in gives exactly silence out", "[chain]")
{
    for (const auto settings : { 0.0f, 0.5f, 1.0f })
    {
        INFO ("all controls at " << settings);
        Kv7Processor processor;
        setParameter (processor, "sustain", settings);
        setParameter (processor, "tone", settings);
        setParameter (processor, "volume", settings);
        processor.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        const auto out = process (processor, buffer, 256);
        // Exactly zero, not merely small: any offset, noise or denormal residue from the stages
        // would fail at all three settings.
        CHECK (peak (out) == 0.0f);
    }
}

TEST_CASE ("volume 0 is silent once the smoothing has settled", "[chain]")
{
    Kv7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "volume", 0.0f);

    const auto out = process (processor, pluckedSignal (2, 48000, 48000.0, 0.9f), 512);
    INFO ("peak after 0.5 s: " << peak (out, 24000));
    // Sample 24000 is half a second in, a hundred times the 5 ms smoothing time, so what is left
    // of the starting volume has died away.
    CHECK (peak (out, 24000) < 1.0e-7f);
}

TEST_CASE ("a fresh pedal plays at its knobs from its first sample, and glides to later changes", "[chain]")
{
    // Volume 0 shows where the smoothed controls start: from the defaults
    // (Volume 0.7) the first milliseconds would sound.
    Kv7Processor processor;
    // The knob is turned only after prepareToPlay, so the smoothed controls have to take their
    // start from the first block, not from the moment of preparing.
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "volume", 0.0f);
    const auto input = pluckedSignal (2, 1024, 48000.0, 0.9f);

    juce::AudioBuffer<float> first (2, 512);
    for (int c = 0; c < 2; ++c)
        first.copyFrom (c, 0, input, c, 0, 512);
    CHECK (peak (process (processor, first, 512)) == 0.0f);

    // Turned up after the first block, Volume glides instead of jumping.
    setParameter (processor, "volume", 1.0f);
    juce::AudioBuffer<float> second (2, 512);
    for (int c = 0; c < 2; ++c)
        second.copyFrom (c, 0, input, c, 512, 512);
    auto out = process (processor, second, 512);
    // This buffer only refers to the samples of out and copies nothing, so out must outlive it.
    juce::AudioBuffer<float> start (out.getArrayOfWritePointers(), 2, 16);
    INFO ("peak of the first 16 samples " << peak (start) << ", of the block " << peak (out));
    // Sixteen samples last a third of a millisecond. With 5 ms smoothing, Volume has then covered
    // about 6 % of its way, while a jump would make the start about as loud as its part of the
    // signal allows.
    CHECK (peak (start) < 0.05f * peak (out));
}

TEST_CASE ("the soft limiter passes small values, never grows a value and stays within 1", "[chain]")
{
    // Values up to 0.85 on either side must come back unchanged to the last bit, so == is meant
    // here.
    for (const auto y : { 0.0f, 0.1f, -0.4f, 0.85f, -0.85f })
    {
        INFO ("y = " << y);
        CHECK (kv7::softLimit (y) == y);
    }

    // Starting from the threshold also checks the join: the first limited value may not fall below
    // the point where limiting begins.
    float previous = kv7::limiterThreshold;
    // Steps of 1 % walk the curve in about 710 points from just above 0.85 to 1000. Each point
    // must be no lower than the one before, and the negative side must mirror it exactly.
    for (auto y = 0.8501f; y < 1000.0f; y *= 1.01f)
    {
        INFO ("y = " << y);
        const auto limited = kv7::softLimit (y);
        CHECK (limited <= y);
        CHECK (limited <= 1.0f);
        CHECK (limited >= previous);
        CHECK (kv7::softLimit (-y) == -limited);
        previous = limited;
    }

    // Far out, the curve has to arrive at exactly 1 in float arithmetic, without overflowing on
    // the way.
    CHECK (kv7::softLimit (1.0e30f) == 1.0f);
    CHECK (kv7::softLimit (-1.0e30f) == -1.0f);
}

TEST_CASE ("host-rate output is finite and bounded, though the down-sampler may overshoot 1", "[chain]")
{
    Kv7Processor processor;
    for (auto* id : { "sustain", "tone", "volume" })
        setParameter (processor, id, 1.0f);
    processor.prepareToPlay (44100.0, 512);

    const auto out = process (processor, pluckedSignal (2, 44100, 44100.0, 1.0f), 512);
    CHECK (allFinite (out));
    // The limit of 1 holds before down-sampling, whose filter can ring above it, so the bound here
    // is wider. The lower bound keeps a silent output from passing.
    CHECK (peak (out) < 3.0f);
    CHECK (peak (out) > 0.5f);
}

TEST_CASE ("a control step covers about 63 % of its way in 5 ms at any rate", "[chain]")
{
    for (const auto hostRate : { 44100.0, 48000.0, 96000.0 })
    {
        INFO ("host rate " << hostRate);
        const auto coefficients = kv7::ChainCoefficients::forHostRate (hostRate);
        kv7::ChannelState state;
        // Starting at 0 with targets of 1 makes the smoothed value itself the fraction of the way
        // covered.
        state.sustainSmoothed = state.toneSmoothed = state.volumeSmoothed = 0.0f;

        // The chain runs at twice the host rate, hence the factor 2: 5 ms are 441 steps at 44.1
        // kHz, 480 at 48 kHz and 960 at 96 kHz. After one time constant a one-pole smoother has
        // covered 1 - 1/e, or 0.632.
        const auto fiveMs = static_cast<int> (std::lround (2.0 * hostRate * 0.005));
        std::vector<float> silence (static_cast<size_t> (fiveMs), 0.0f);
        float* channels[] = { silence.data() };
        // Called without the processor around it, with one channel and so one state. The input is
        // silent because the controls are smoothed whatever the signal is.
        kv7::processChannels (channels, 1, fiveMs, &state, coefficients, { 1.0f, 1.0f, 1.0f });

        CHECK (state.sustainSmoothed == Approx (0.632).margin (0.005));
        CHECK (state.toneSmoothed == Approx (0.632).margin (0.005));
        CHECK (state.volumeSmoothed == Approx (0.632).margin (0.005));
    }
}

TEST_CASE ("Volume turned during playback changes the gain without zipper steps", "[chain]")
{
    // Volume is the chain's gain after the fuzz stages, and the limiter stays
    // out of the way at this level: the ratio of a run whose Volume moves to
    // one whose Volume stays at full is the gain the chain applies, sample by
    // sample. Unsmoothed, a jump would show as a single step of the whole
    // change; smoothed over 5 ms it stays a small fraction of it per sample.
    struct Move
    {
        const char* what;
        float from, to;
        int steps; // over one block each
    };
    const Move moves[] = {
        { "a jump from 0.1 to full", 0.1f, 1.0f, 1 },
        { "a jump from full to 0.2", 1.0f, 0.2f, 1 },
        { "a sweep from 0 to full in 16 blocks", 0.0f, 1.0f, 16 },
    };

    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto& move : moves)
        {
            INFO (move.what << " at " << rate << " Hz");
            constexpr int blockSize = 64;
            // Half a second lets the signal and the controls settle before the move, and a further
            // tenth leaves room for the longest one: 16 blocks of 64 samples are 23 ms at 44.1
            // kHz.
            const auto settle = static_cast<int> (rate * 0.5);
            const auto length = settle + static_cast<int> (rate * 0.1);
            const auto input = pluckedSignal (2, length, rate, 0.05f);

            const auto run = [&] (bool moving)
            {
                Kv7Processor processor;
                processor.prepareToPlay (rate, blockSize);
                setControls (processor, 0.5f, 0.5f, moving ? move.from : 1.0f, false);
                auto buffer = input;
                juce::MidiBuffer midi;
                // block counts the moves already made, not the blocks played. At 44.1 kHz settling
                // ends at sample 22050, so the first move falls on the block starting at 22080.
                // The sweep then sets 0.0625, 0.125 and so on, reaching 1 with its sixteenth
                // block.
                for (int start = 0, block = 0; start < length; start += blockSize)
                {
                    if (moving && start >= settle && block < move.steps)
                        setParameter (processor,
                                      "volume",
                                      move.from
                                          + (move.to - move.from) * static_cast<float> (++block)
                                                / static_cast<float> (move.steps));
                    // A view into the run's own buffer, so processBlock writes the output in
                    // place. The last view is shortened to the end of the signal.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(),
                                                   2,
                                                   start,
                                                   juce::jmin (blockSize, length - start));
                    processor.processBlock (view, midi);
                }
                return buffer;
            };

            const auto moving = run (true);
            const auto reference = run (false);
            // Below the 0.85 up to which the limiter changes nothing. Were it to act on the
            // reference, the ratio would no longer be the gain alone.
            REQUIRE (peak (reference) < 0.8f);

            // The gain where the reference is loud enough to divide by.
            const auto floor = 0.2f * peak (reference, settle);
            float largestStep = 0.0f, previousGain = -1.0f;
            int previousIndex = -1;
            for (int i = settle; i < length; ++i)
            {
                const auto r = reference.getSample (0, i);
                if (std::abs (r) < floor)
                    continue;
                const auto gain = moving.getSample (0, i) / r;
                // Only direct neighbours are compared. After skipped samples the gain has had
                // several samples to move, and the difference would count as one large step.
                if (previousIndex == i - 1)
                    largestStep = std::max (largestStep, std::abs (gain - previousGain));
                previousGain = gain;
                previousIndex = i;
            }

            // The gain goes with the square of Volume, so a jump from 0.1 to 1 changes it by 0.99
            // and one from 1 to 0.2 by 0.96.
            const auto change = std::abs (move.to * move.to - move.from * move.from);
            INFO ("largest gain step between samples " << largestStep << " for a change of " << change);
            // A step of zero would mean that the gain never moved and that the limit on the next
            // line had tested nothing.
            CHECK (largestStep > 0.0f);
            CHECK (largestStep < 0.02f * change);
        }
}

TEST_CASE ("tone 0 keeps the lows and tone 1 keeps the highs", "[chain]")
{
    struct Bands
    {
        double low, high;
    };

    // Both bands are taken from one frame that begins half a second in, after the attack of the
    // pluck and the settling of the controls.
    const auto measure = [] (float tone)
    {
        Kv7Processor processor;
        setParameter (processor, "tone", tone);
        processor.prepareToPlay (48000.0, 512);
        const auto out = process (processor, pluckedSignal (1, 48000, 48000.0, 0.5f), 512);
        return Bands{ bandEnergy (out, 24000, 48000.0, 80.0, 400.0),
                      bandEnergy (out, 24000, 48000.0, 4000.0, 16000.0) };
    };

    const auto dark = measure (0.0f);
    const auto bright = measure (1.0f);
    INFO ("80-400 Hz energy: tone 0 " << dark.low << ", tone 1 " << bright.low);
    INFO ("4-16 kHz energy: tone 0 " << dark.high << ", tone 1 " << bright.high);
    // Ten times the energy is 10 dB. Each comparison is made within one band, so it does not
    // matter that the pluck itself has more energy in the lows.
    CHECK (dark.low > 10.0 * bright.low);
    CHECK (bright.high > 10.0 * dark.high);
}

TEST_CASE ("the plug-in's own bypass passes the input bit-exact and freezes the chain", "[chain]")
{
    const auto input = pluckedSignal (2, 3 * 4096, 48000.0);
    // Cuts the input into three pieces of 4096 samples, numbered from 0, each a copy of its own.
    const auto part = [&] (int index)
    {
        juce::AudioBuffer<float> piece (2, 4096);
        for (int channel = 0; channel < 2; ++channel)
            piece.copyFrom (channel, 0, input, channel, index * 4096, 4096);
        return piece;
    };

    Kv7Processor bypassedInBetween;
    bypassedInBetween.prepareToPlay (48000.0, 256);
    // The output is not needed: this run gives the filters and smoothed controls a history that
    // the bypass must preserve.
    process (bypassedInBetween, part (0), 256);

    setParameter (bypassedInBetween, "bypass", 1.0f);
    const auto latency = bypassedInBetween.getLatencySamples();
    CHECK (identical (process (bypassedInBetween, part (1), 256), part (1)));
    // The latency stays the same under bypass, so a host that compensates for it has nothing to
    // realign when the switch is pressed.
    CHECK (bypassedInBetween.getLatencySamples() == latency);

    setParameter (bypassedInBetween, "bypass", 0.0f);
    const auto afterBypass = process (bypassedInBetween, part (2), 256);

    Kv7Processor neverBypassed;
    neverBypassed.prepareToPlay (48000.0, 256);
    process (neverBypassed, part (0), 256);
    // Piece 1 is left out here. If the bypassed chain had advanced at all during that piece, its
    // output for piece 2 would differ from this one.
    const auto continuous = process (neverBypassed, part (2), 256);

    INFO ("processing after a bypass continues as if the bypassed blocks never happened");
    CHECK (identical (afterBypass, continuous));
}

TEST_CASE ("a bypass value of exactly 0.5 does not bypass", "[chain]")
{
    Kv7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    // Written straight into the atomic value that the processor reads, past the parameter's own
    // handling, so that exactly 0.5 arrives. Bypass therefore has to begin above one half, not at
    // it.
    processor.parameters.getRawParameterValue ("bypass")->store (0.5f);

    const auto input = pluckedSignal (2, 2048, 48000.0);
    CHECK_FALSE (identical (process (processor, input, 512), input));
}

TEST_CASE ("a mono layout processes channel 0 alone and leaves the second channel's memories", "[chain]")
{
    const auto stereoInput = pluckedSignal (2, 8192, 48000.0);
    juce::AudioBuffer<float> monoInput (1, 8192);
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, 8192);

    Kv7Processor stereo;
    stereo.prepareToPlay (48000.0, 512);
    const auto stereoOut = process (stereo, stereoInput, 512);

    Kv7Processor mono;
    REQUIRE (mono.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    mono.prepareToPlay (48000.0, 512);
    const auto monoOut = process (mono, monoInput, 512);

    // Equal bytes show that channel 0 gets nothing from channel 1: its samples do not depend on
    // whether a second channel is played.
    CHECK (std::memcmp (monoOut.getReadPointer (0), stereoOut.getReadPointer (0), sizeof (float) * 8192) == 0);

    SECTION ("the second channel's smoothed controls did not move while mono")
    {
        // While the layout is mono, only channel 0 follows this turn of Sustain. The second
        // channel has not been played in this processor.
        setParameter (mono, "sustain", 1.0f);
        process (mono, monoInput, 512);

        REQUIRE (mono.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } }));
        // Preparing again keeps the smoothed controls, so whatever difference arose between the
        // channels while mono survives the change of layout.
        mono.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> same (2, 512);
        same.copyFrom (0, 0, stereoInput, 0, 0, 512);
        // Both channels get the same samples, so only a difference in the channels' stored state
        // can make their outputs differ.
        same.copyFrom (1, 0, stereoInput, 0, 0, 512);
        const auto out = process (mono, same, 512);

        CHECK (std::memcmp (out.getReadPointer (0), out.getReadPointer (1), sizeof (float) * 512) != 0);
    }
}

TEST_CASE ("the reported latency is the delay measured through processBlock", "[chain]")
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Kv7Processor processor;
        processor.prepareToPlay (rate, 512);
        // Low drive, bright tone: nearly linear, settled before measuring.
        setControls (processor, 0.0f, 1.0f, 0.7f, false);
        // The silent run lets the controls reach the new settings, so the measured block has a
        // constant gain and tone and the noise keeps its shape.
        juce::AudioBuffer<float> settle (2, 4096);
        settle.clear();
        processInBlocks (processor, settle, 512);

        const auto noise = quietNoise (4096);
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, noise.data(), 4096);
        processInBlocks (processor, buffer, 512);
        // Compares the noise that went in with what came out on the left channel, to find the
        // delay in whole samples at which they match best.
        const auto measured =
            bestAlignment (noise, { buffer.getReadPointer (0), buffer.getReadPointer (0) + 4096 }, 16);

        // The oversampler's delay is fractional; the next whole sample is reported.
        const auto latency = processor.getLatencySamples();
        INFO ("rate " << rate << ": reported latency " << latency << ", measured delay " << measured);
        CHECK (latency > 0);
        // A delay of 3.4 samples would be reported as 4 and measured as 3, while one of 3.6 would
        // give 4 for both, so either answer is right.
        CHECK ((measured == latency || measured == latency - 1));
    }
}

TEST_CASE ("a new prepareToPlay at another rate keeps the smoothed controls", "[chain]")
{
    Kv7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "volume", 0.0f);
    // A full second at Volume 0 brings the smoothed volume down to practically nothing before the
    // rate changes.
    process (processor, pluckedSignal (2, 48000, 48000.0), 512);

    processor.prepareToPlay (96000.0, 512);
    const auto out = process (processor, pluckedSignal (2, 4096, 96000.0, 0.9f), 512);

    INFO ("had the volume jumped back to its default, the first block would be loud");
    CHECK (peak (out) < 1.0e-7f);
}

TEST_CASE ("a block longer than prepared for is processed as if the host had split it", "[chain]")
{
    const auto input = pluckedSignal (2, 5000, 48000.0);

    Kv7Processor smallBlocks;
    smallBlocks.prepareToPlay (48000.0, 64);
    // All 5000 samples arrive in one call although only 64 were announced.
    const auto overLong = process (smallBlocks, input, 5000);

    Kv7Processor bigBlocks;
    bigBlocks.prepareToPlay (48000.0, 8192);
    // The reference was prepared for 8192 samples, so here the same call fits as it is. Bit
    // equality then shows that no sample is lost or repeated where the long block is divided.
    const auto reference = process (bigBlocks, input, 5000);

    CHECK (identical (overLong, reference));
}

TEST_CASE ("samples no signal makes (NaN, infinities, 60 dB above full scale) are processed as silence and poison "
           "nothing",
           "[chain]")
{
    constexpr int blockSize = 256;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto huge = std::numeric_limits<float>::max();

    struct Case
    {
        const char* what;
        float value; // alternating in sign over a run of samples
        int channel;
        int position; // within the damaged block
        int length = 1;
    };

    // The positions cover the first, a middle and the last sample of a block, on both channels, so
    // that a check missing the edges or the second channel fails. Full scale plus 60 dB is a
    // factor of 1000, which 1000.001 just exceeds.
    const Case cases[] = {
        { "NaN at the start, left", nan, 0, 0 },
        { "NaN in the middle, right", nan, 1, 128 },
        { "+Inf at the end, left", inf, 0, blockSize - 1 },
        { "-Inf at the start, right", -inf, 1, 0 },
        { "-Inf in the middle, left", -inf, 0, 100 },
        { "+Inf at the end, right", inf, 1, blockSize - 1 },
        { "the largest float, left", huge, 0, 17 },
        { "the largest negative float, right", -huge, 1, blockSize - 1 },
        { "just beyond 60 dB above full scale", 1000.001f, 0, 3 },
        { "a square of 1e38 over 30 blocks, both ends mid-block", 1e38f, 0, 100, 30 * blockSize },
    };

    // Sixty blocks are 15360 samples. The damage begins in block 10, and the longest run ends at
    // sample 99 of block 40, which leaves about twenty blocks in which a poisoned filter would
    // still show.
    const auto clean = pluckedSignal (2, blockSize * 60, 48000.0);

    for (const auto& c : cases)
    {
        INFO (c.what);
        auto damaged = clean;
        auto silenced = clean;
        for (int i = 0; i < c.length; ++i)
        {
            // The single-sample cases use the value with the sign given in the table, since i is
            // 0. In the long run the sign flips on every sample.
            const auto at = 10 * blockSize + c.position + i;
            damaged.setSample (c.channel, at, i % 2 == 0 ? c.value : -c.value);
            // The damaged sample is, to the pedal, a sample of silence.
            silenced.setSample (c.channel, at, 0.0f);
        }

        Kv7Processor withDamage, withSilence;
        withDamage.prepareToPlay (48000.0, blockSize);
        withSilence.prepareToPlay (48000.0, blockSize);
        const auto out = process (withDamage, damaged, blockSize);

        CHECK (allFinite (out));
        // Both channels are compared over the whole length, so the damage may neither leak into
        // the other channel nor change anything after it has passed.
        CHECK (identical (out, process (withSilence, silenced, blockSize)));
    }

    SECTION ("a loud signal up to 60 dB above full scale is played, not silenced")
    {
        juce::AudioBuffer<float> loud (2, blockSize);
        // A square wave at exactly 1000 times full scale, changing sign every 32 samples, which is
        // 750 Hz at 48 kHz. The limit itself still counts as signal, and only values beyond it are
        // silenced.
        for (int i = 0; i < blockSize; ++i)
            for (int channel = 0; channel < 2; ++channel)
                loud.setSample (channel, i, (i / 32) % 2 == 0 ? 1000.0f : -1000.0f);
        Kv7Processor processor;
        processor.prepareToPlay (48000.0, blockSize);
        const auto out = process (processor, loud, blockSize);
        CHECK (allFinite (out));
        // If the samples had been silenced, the output would be zero, so a clearly audible level
        // proves that they were played.
        CHECK (out.getMagnitude (0, blockSize) > 0.1f);
    }

    SECTION ("the pedal's own bypass still hands back the input untouched")
    {
        Kv7Processor processor;
        processor.prepareToPlay (48000.0, blockSize);
        setParameter (processor, "bypass", 1.0f);
        juce::AudioBuffer<float> input (2, blockSize);
        input.clear();
        input.setSample (0, 3, nan);
        input.setSample (1, 7, -inf);
        const auto out = process (processor, input, blockSize);
        // NaN is not equal even to itself, so it needs isnan, while the infinity on the next line
        // can be compared directly.
        CHECK (std::isnan (out.getSample (0, 3)));
        CHECK (out.getSample (1, 7) == -inf);
    }
}
