// kv7-render run as a user runs it: the real binary, real files.
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "Kv7Host.h"
#include "Render.h"

#include <catch2/catch.hpp>
#include <juce_graphics/juce_graphics.h>

// Samples are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

namespace
{
juce::AudioBuffer<float> guitarLike (int channels, int samples)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c,
                             i,
                             0.3f * std::exp (-2.0f * static_cast<float> (i) / 48000.0f)
                                 * std::sin (0.0144f * static_cast<float> (i) * static_cast<float> (c + 1)));
    return audio;
}

// The whole input and the pedal's latency in silence after it, processed in
// blocks in one buffer, the delay cut from the start: a file rendered a block
// at a time must give these bits.
juce::AudioBuffer<float>
    renderedWhole (const juce::AudioBuffer<float>& input, int blockSize, bool aligned, double sampleRate)
{
    juce::String error;
    auto pedal = kv7render::loadPedal (kv7host::builtBundle(),
                                       sampleRate,
                                       input.getNumChannels(),
                                       blockSize,
                                       kv7render::Settings{},
                                       error);
    INFO (error);
    REQUIRE (pedal != nullptr);

    const auto delay = aligned ? pedal->getLatencySamples() : 0;
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> audio (input.getNumChannels(), length + delay);
    audio.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        audio.copyFrom (c, 0, input, c, 0, length);

    juce::MidiBuffer midi;
    const std::pair<int, int> inputThenLatency[] = { { 0, length }, { length, length + delay } };
    for (const auto& [from, to] : inputThenLatency)
        for (int start = from; start < to; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(),
                                            audio.getNumChannels(),
                                            start,
                                            juce::jmin (blockSize, to - start));
            pedal->processBlock (block, midi);
        }

    juce::AudioBuffer<float> output (input.getNumChannels(), length);
    for (int c = 0; c < input.getNumChannels(); ++c)
        output.copyFrom (c, 0, audio, c, delay, length);
    return output;
}
} // namespace

TEST_CASE ("the demo renders a dry riff and clearly fuzzed, finite versions of it", "[render]")
{
    Workspace w;
    const auto run = runRender ({ "--out-dir", "demo" }, w.folder);
    INFO (run.output);
    REQUIRE (run.exitCode == 0);

    const auto folder = w.folder.getChildFile ("demo");
    const auto dry = readWav (folder.getChildFile ("demo_dry.wav"));
    CHECK (run.output.contains (folder.getChildFile ("demo_dry.wav").getFullPathName()));
    CHECK (folder.getChildFile ("editor_on.png").existsAsFile());
    CHECK (folder.getChildFile ("editor_bypassed.png").existsAsFile());
    CHECK (folder.getChildFile ("demo_plot.png").existsAsFile());

    auto wetFiles = folder.findChildFiles (juce::File::findFiles, false, "demo_sustain*.wav");
    REQUIRE (wetFiles.size() == 3);
    for (const auto& preset : kv7::factoryPresets)
    {
        const auto file = folder.getChildFile (
            "demo_preset_"
            + juce::String (preset.name.data(), preset.name.size()).toLowerCase().replaceCharacter (' ', '-') + ".wav");
        CHECK (run.output.contains (file.getFullPathName()));
        wetFiles.add (file);
    }

    for (const auto& file : wetFiles)
    {
        INFO (file.getFileName());
        const auto wet = readWav (file);
        REQUIRE (wet.samples.getNumSamples() == dry.samples.getNumSamples());
        CHECK (wet.bits == 32);

        double difference = 0.0, dryEnergy = 0.0;
        int nonFinite = 0;
        for (int i = 0; i < dry.samples.getNumSamples(); ++i)
        {
            const auto d = dry.samples.getSample (0, i), y = wet.samples.getSample (0, i);
            nonFinite += std::isfinite (y) ? 0 : 1;
            difference += (y - d) * (y - d);
            dryEnergy += d * d;
        }
        CHECK (nonFinite == 0);
        CHECK (difference > 0.5 * dryEnergy);
    }
}

TEST_CASE ("a rendered file lines up with its input, and bypassed it is the input", "[render]")
{
    Workspace w;
    const auto input = guitarLike (2, 48000);
    writeWav (w.file ("in.wav"), input);

    REQUIRE (runRender ({ "in.wav", "-o", "aligned.wav" }, w.folder).exitCode == 0);
    REQUIRE (runRender ({ "in.wav", "-o", "raw.wav", "--keep-latency" }, w.folder).exitCode == 0);
    const auto aligned = readWav (w.file ("aligned.wav"));
    const auto raw = readWav (w.file ("raw.wav"));

    CHECK (aligned.sampleRate == 48000.0);
    REQUIRE (aligned.samples.getNumSamples() == input.getNumSamples());
    REQUIRE (raw.samples.getNumSamples() == input.getNumSamples());

    INFO ("the aligned output is the raw one moved earlier by the plug-in's latency");
    int shift = -1;
    for (int candidate = 0; candidate < 16 && shift < 0; ++candidate)
        if (identical (aligned.samples, raw.samples, candidate, input.getNumSamples() - 16))
            shift = candidate;
    CHECK (shift > 0);

    REQUIRE (runRender ({ "in.wav", "-o", "bypassed.wav", "--bypass" }, w.folder).exitCode == 0);
    CHECK (identical (readWav (w.file ("bypassed.wav")).samples, input));
}

TEST_CASE ("a file rendered a block at a time has the bits of one rendered whole", "[render]")
{
    Workspace w;

    struct Case
    {
        int channels, length, block;
        bool keepLatency;
    };

    // Lengths shorter than the latency, a block and a sample either side of
    // whole blocks, and the latency flushed over more than one block.
    const Case cases[] = {
        { 2, 5, 512, false },   { 2, 1024, 512, false }, { 1, 1025, 512, false },
        { 2, 1023, 512, true }, { 1, 4800, 1, false },   { 2, 48000, 8192, false },
    };

    for (const auto& c : cases)
    {
        INFO (c.channels << " channels, " << c.length << " samples in blocks of " << c.block
                         << (c.keepLatency ? ", latency kept" : ""));
        const auto input = guitarLike (c.channels, c.length);
        writeWav (w.file ("in.wav"), input);

        juce::StringArray args{ "in.wav", "-o", "out.wav", "--block", juce::String (c.block) };
        if (c.keepLatency)
            args.add ("--keep-latency");
        REQUIRE (runRender (args, w.folder).exitCode == 0);

        CHECK (
            identical (readWav (w.file ("out.wav")).samples, renderedWhole (input, c.block, ! c.keepLatency, 48000.0)));
    }
}

TEST_CASE ("a mono file stays mono, and 16-bit output reports clipping", "[render]")
{
    Workspace w;
    writeWav (w.file ("mono.wav"), guitarLike (1, 24000), 44100.0);

    const auto run =
        runRender ({ "mono.wav", "-o", "out.wav", "--volume", "1", "--sustain", "1", "--bits", "16" }, w.folder);
    INFO (run.output);
    REQUIRE (run.exitCode == 0);
    CHECK (run.output.contains ("samples clipped, peak"));

    const auto out = readWav (w.file ("out.wav"));
    CHECK (out.samples.getNumChannels() == 1);
    CHECK (out.sampleRate == 44100.0);
    CHECK (out.bits == 16);
}

TEST_CASE ("bad input gets a clear error, a non-zero exit and no output", "[render]")
{
    Workspace w;
    writeWav (w.file ("in.wav"), guitarLike (2, 4800));
    w.file ("notes.txt").replaceWithText ("not audio");
    writeWav (w.file ("surround.wav"), guitarLike (3, 4800));
    w.file ("fake.vst3").createDirectory();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    const Case cases[] = {
        { { "missing.wav", "-o", "out.wav" }, "no such file" },
        { { "notes.txt", "-o", "out.wav" }, "not a WAV or AIFF file" },
        { { "surround.wav", "-o", "out.wav" }, "3 channels" },
        { { "in.wav", "-o", "out.wav", "--fuzziness", "2" }, "unknown option '--fuzziness'" },
        { { "in.wav", "-o", "out.wav", "--sustain", "1.5" }, "--sustain must be a number from 0 to 1" },
        { { "in.wav", "-o", "out.wav", "--tone", "bright" }, "--tone must be a number from 0 to 1" },
        { { "in.wav", "-o", "out.wav", "--volume" }, "--volume needs a value" },
        { { "in.wav", "-o", "no/such/folder/out.wav" }, "no such folder" },
        { { "in.wav", "-o", "out.wav", "--plugin", "fake.vst3" }, "not a loadable VST3" },
        { { "in.wav" }, "-o OUT.wav" },
        { { "in.wav", "-o", "out.wav", "--preset", "Clean Boost" },
          "there is no factory preset 'Clean Boost'; the presets are 'Edge of Breakup', " },
        { { "in.wav", "-o", "out.wav", "--preset", "Wall of Fuzz", "--tone", "0.2" }, "--preset sets all three knobs" },
    };

    for (const auto& c : cases)
    {
        INFO ("kv7-render " << c.args.joinIntoString (" "));
        const auto run = runRender (c.args, w.folder);
        INFO (run.output);
        CHECK (run.exitCode != 0);
        CHECK (run.output.contains (c.message));
        CHECK (run.output.trim().containsChar ('\n') == false);
        CHECK_FALSE (w.file ("out.wav").exists());
    }

    SECTION ("a failed run leaves an existing output file as it was")
    {
        w.file ("out.wav").replaceWithText ("precious");
        CHECK (runRender ({ "in.wav", "-o", "out.wav", "--plugin", "fake.vst3" }, w.folder).exitCode != 0);
        CHECK (w.file ("out.wav").loadFileAsString() == "precious");
        INFO ("no temporary file is left behind");
        CHECK (w.folder.findChildFiles (juce::File::findFiles, false).size() == 4);
    }
}

TEST_CASE ("each factory preset renders as its knobs set by hand, and --list-presets lists them all", "[render]")
{
    Workspace w;
    writeWav (w.file ("in.wav"), guitarLike (2, 24000));

    const auto list = runRender ({ "--list-presets" }, w.folder);
    REQUIRE (list.exitCode == 0);
    const auto lines = juce::StringArray::fromLines (list.output.trim());
    REQUIRE (lines.size() == static_cast<int> (kv7::factoryPresets.size()));

    for (size_t i = 0; i < kv7::factoryPresets.size(); ++i)
    {
        const auto& preset = kv7::factoryPresets[i];
        const juce::String name (preset.name.data(), preset.name.size());
        INFO ("the preset " << name);
        CHECK (lines[static_cast<int> (i)].startsWith (name + ": "));

        // Names are matched in any case.
        REQUIRE (runRender ({ "in.wav", "-o", "preset.wav", "--preset", name.toUpperCase() }, w.folder).exitCode == 0);
        REQUIRE (runRender ({ "in.wav",
                              "-o",
                              "knobs.wav",
                              "--sustain",
                              juce::String (preset.knobs.sustain),
                              "--tone",
                              juce::String (preset.knobs.tone),
                              "--volume",
                              juce::String (preset.knobs.volume) },
                            w.folder)
                     .exitCode
                 == 0);
        CHECK (identical (readWav (w.file ("knobs.wav")).samples, readWav (w.file ("preset.wav")).samples));
    }
}

TEST_CASE ("--help documents every option and --snapshot draws the pedal", "[render]")
{
    Workspace w;
    const auto help = runRender ({ "--help" }, w.folder);
    CHECK (help.exitCode == 0);
    for (auto* option : { "--sustain",
                          "--tone",
                          "--volume",
                          "--bypass",
                          "--block",
                          "--plugin",
                          "--bits",
                          "--keep-latency",
                          "--snapshot",
                          "--bypassed",
                          "--plot",
                          "--out-dir",
                          "--preset",
                          "--list-presets",
                          "--write-vst3-presets",
                          "--write-lv2-presets",
                          "-o",
                          "Examples" })
    {
        INFO (option);
        CHECK (help.output.contains (option));
    }

    REQUIRE (runRender ({ "--snapshot", "pedal.png", "--bypassed" }, w.folder).exitCode == 0);
    const auto image = juce::ImageFileFormat::loadFrom (w.file ("pedal.png"));
    CHECK (image.getWidth() == 280);
    CHECK (image.getHeight() == 400);
}
