// kv7-render run as a user runs it: the real binary, real files.
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "Kv7Host.h"
#include "Loudness.h"
#include "Render.h"

#include "ProgressLine.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>
#include <fcntl.h>
#include <juce_graphics/juce_graphics.h>
#include <sys/wait.h>

// Samples are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

namespace
{
// A decaying sine: 0.0144 radians a sample is about 110 Hz at 48000 Hz, and the channel number
// multiplies it, so the second channel is at 220 Hz and the two cannot be mistaken for each other.
// The level starts at 0.3 and falls to about 0.04 after 48000 samples. Pitch and decay are fixed
// in samples, whatever rate the file is later written with.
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
    // Loaded with a default Setting, so the result can only match a run of kv7-render that leaves
    // the knobs and the bypass alone. Rate, channels and block size must also be those of that
    // run.
    auto pedal = kv7render::loadPedal (kv7test::builtBundle(),
                                       sampleRate,
                                       input.getNumChannels(),
                                       blockSize,
                                       kv7::Setting{},
                                       error);
    INFO (error);
    REQUIRE (pedal != nullptr);

    // Without alignment nothing is added or cut: the output then starts with the pedal's delay,
    // and the last samples of the input that are still inside it are lost.
    const auto delay = aligned ? pedal->getLatencySamples() : 0;
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> audio (input.getNumChannels(), length + delay);
    // AudioBuffer does not zero its memory, and the part after the input has to be silence for the
    // pedal to be flushed with it.
    audio.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        audio.copyFrom (c, 0, input, c, 0, length);

    juce::MidiBuffer midi;
    // The silence starts a block of its own instead of filling up the input's last one. With 1025
    // samples in blocks of 512 the input goes in as 512, 512 and 1, and the latency follows from
    // sample 1025. With no delay the second range is empty and its loop does not run.
    const std::pair<int, int> inputThenLatency[] = { { 0, length }, { length, length + delay } };
    for (const auto& [from, to] : inputThenLatency)
        for (int start = from; start < to; start += blockSize)
        {
            // The block refers to the samples in audio without copying them, so processBlock
            // overwrites the input in place with the output.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(),
                                            audio.getNumChannels(),
                                            start,
                                            juce::jmin (blockSize, to - start));
            pedal->processBlock (block, midi);
        }

    juce::AudioBuffer<float> output (input.getNumChannels(), length);
    // Sample 0 of the input comes out at index delay, so reading from there lines the two up; the
    // extra delay samples in the buffer keep this read within its end.
    for (int c = 0; c < input.getNumChannels(); ++c)
        output.copyFrom (c, 0, audio, c, delay, length);
    return output;
}
} // namespace

TEST_CASE ("the demo renders a dry riff and clearly fuzzed, finite versions of it", "[render]")
{
    Workspace w;
    // With an output folder and no input files, kv7-render makes its demo.
    const auto run = runRender ({ "--out-dir", "demo" }, w.folder);
    INFO (run.output);
    REQUIRE (run.exitCode == 0);

    const auto folder = w.folder.getChildFile ("demo");
    const auto dry = readWav (folder.getChildFile ("demo_dry.wav"));
    CHECK (run.output.contains (folder.getChildFile ("demo_dry.wav").getFullPathName()));
    CHECK (folder.getChildFile ("editor_on.png").existsAsFile());
    CHECK (folder.getChildFile ("editor_bypassed.png").existsAsFile());
    CHECK (folder.getChildFile ("demo_plot.png").existsAsFile());

    // The pattern catches the three renders at different sustain settings but not the preset
    // renders, which are added by their exact names below so that a missing one is noticed.
    auto wetFiles = folder.findChildFiles (juce::File::findFiles, false, "demo_sustain*.wav");
    REQUIRE (wetFiles.size() == 3);
    for (const auto& preset : kv7::factoryPresets)
    {
        // The name in lower case with hyphens for spaces: 'Edge of Breakup' is looked for as
        // demo_preset_edge-of-breakup.wav.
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
        // The loop below reads both files with the same index, so unequal lengths must end the
        // test here.
        REQUIRE (wet.samples.getNumSamples() == dry.samples.getNumSamples());
        CHECK (wet.bits == 32);

        // Energies are summed over the first channel only. An unchanged copy gives a difference of
        // 0, and one merely turned down to half gives 0.25 of the dry energy, so neither passes
        // for a fuzzed version.
        double difference = 0.0, dryEnergy = 0.0;
        int nonFinite = 0;
        for (int i = 0; i < dry.samples.getNumSamples(); ++i)
        {
            const auto d = dry.samples.getSample (0, i), y = wet.samples.getSample (0, i);
            // Counted on its own because the energy check cannot be relied on for it: one infinite
            // sample makes the difference infinite, which is greater than half the dry energy and
            // would pass.
            nonFinite += std::isfinite (y) ? 0 : 1;
            difference += (y - d) * (y - d);
            dryEnergy += d * d;
        }
        CHECK (nonFinite == 0);
        CHECK (difference > 0.5 * dryEnergy);
    }
}

// Stepping through the presets on stage must not jump in level or clip the
// interface: each is as loud as the default knobs, as a listener hears it,
// and keeps a decibel of headroom.
TEST_CASE ("on the demo riff every factory preset is within 1 LU of the default knobs' loudness (EBU R128) and "
           "peaks at or below -1 dBFS",
           "[render][presets]")
{
    Workspace w;
    REQUIRE (runRender ({ "--out-dir", "demo" }, w.folder).exitCode == 0);
    const auto demo = w.folder.getChildFile ("demo");
    // Measured once from the demo's own dry riff, so every preset is held against the same figure.
    // The rate matters to the result, as the loudness filters and measuring blocks depend on it.
    const auto atDefaults = measureLoudness (renderedBy (demo, "demo_dry.wav", {}), 48000.0);

    for (const auto& preset : kv7::factoryPresets)
    {
        const auto file = demo.getChildFile ("demo_preset_" + kv7::fileStem (preset) + ".wav");
        const auto wav = readWav (file);
        const auto figures = measureLoudness (wav.samples, wav.sampleRate);
        INFO (file.getFileName() << ": " << figures.integratedLufs << " LUFS against " << atDefaults.integratedLufs
                                 << " at the default knobs, peak " << figures.samplePeakDbfs << " dBFS");
        // The limit holds both ways: -13.9 LUFS against -15.0 is 1.1 LU too far apart, and so is
        // -16.1.
        CHECK (std::abs (figures.integratedLufs - atDefaults.integratedLufs) <= 1.0);
        CHECK (figures.samplePeakDbfs <= -1.0);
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
    // The raw file has the input's length too: it begins with the latency and loses as much from
    // its end.
    REQUIRE (raw.samples.getNumSamples() == input.getNumSamples());

    INFO ("the aligned output is the raw one moved earlier by the plug-in's latency");
    // Tries each offset into the raw file until the samples agree, and stops at the first that
    // fits. Comparing 16 samples fewer than the file holds leaves room for the largest offset:
    // 47984 samples from 15 end at 47999 of 48000.
    int shift = -1;
    for (int candidate = 0; candidate < 16 && shift < 0; ++candidate)
        if (identical (aligned.samples, raw.samples, candidate, input.getNumSamples() - 16))
            shift = candidate;
    // A shift still at -1 means no offset below 16 fitted; 0 would mean that --keep-latency made
    // no difference.
    CHECK (shift > 0);

    REQUIRE (runRender ({ "in.wav", "-o", "bypassed.wav", "--bypass" }, w.folder).exitCode == 0);
    // Bit equality needs the bypassed path to be a pure delay and the alignment to remove exactly
    // that delay; an error of one sample would fail here.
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

    // The same two files are written over in each pass. In the case of one-sample blocks, every
    // sample of latency is flushed in a block of its own.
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

        // keepLatency is the opposite of the aligned argument. The rate of 48000 is the one
        // writeWav uses when none is given, and it must be the same for the pedal loaded here as
        // for the one in kv7-render.
        CHECK (
            identical (readWav (w.file ("out.wav")).samples, renderedWhole (input, c.block, ! c.keepLatency, 48000.0)));
    }
}

TEST_CASE ("a mono file stays mono, and 16-bit output reports clipping", "[render]")
{
    Workspace w;
    writeWav (w.file ("mono.wav"), guitarLike (1, 24000), 44100.0);

    // Full sustain and volume drive the output past full scale, which 16-bit samples cannot hold;
    // the run still succeeds and only reports the clipping.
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
    writeWav (w.file ("phone.wav"), guitarLike (1, 4800), 8000.0);
    // An empty folder with a plug-in's name: the path exists, so the failure comes from loading
    // it.
    w.file ("fake.vst3").createDirectory();

    // Takes whose recorder stopped mid-write: their headers promise more.
    writeWav (w.file ("in.aiff"), guitarLike (2, 4800));
    for (const auto* format : { "wav", "aiff" })
    {
        juce::MemoryBlock whole;
        w.file ("in").withFileExtension (format).loadFileAsData (whole);
        // Keeps the first half of the bytes, header included, so each cut file opens as audio but
        // ends before the length its header gives.
        w.file ("cut").withFileExtension (format).replaceWithData (whole.getData(), whole.getSize() / 2);
    }

    struct Case
    {
        juce::StringArray args;
        // Only a part of the expected output, so paths and lists that follow it can vary.
        const char* message;
    };

    const Case cases[] = {
        { { "missing.wav", "-o", "out.wav" }, "no such file" },
        { { "notes.txt", "-o", "out.wav" }, "not an audio file kv7-render reads" },
        { { "surround.wav", "-o", "out.wav" }, "3 channels; the pedal takes mono or stereo files only" },
        { { "phone.wav", "-o", "out.wav" }, "phone.wav is at 8000 Hz; the pedal takes 22050 to 192000 Hz" },
        { { "cut.wav", "-o", "out.wav" }, "cut.wav is shorter than its header says" },
        { { "cut.aiff", "-o", "out.wav" }, "cut.aiff is shorter than its header says" },
        { { "in.wav", "-o", "out.mp3" }, "cannot tell what to write from the name out.mp3" },
        { { "in.wav", "-o", "out.flac", "--bits", "32" }, "FLAC files take --bits 16 or 24" },
        { { "in.wav", "-o", "out.ogg", "--bits", "16" }, "Ogg Vorbis files have no bit depth" },
        { { "in.wav", "-o", "in.wav" }, "in.wav is an input: kv7-render never writes over one" },
        { { "in.wav", "-o", "out.wav", "--fuzziness", "2" }, "unknown option '--fuzziness'" },
        { { "in.wav", "-o", "out.wav", "--sustain", "1.5" }, "--sustain must be a number from 0 to 1" },
        { { "in.wav", "-o", "out.wav", "--tone", "bright" }, "--tone must be a number from 0 to 1" },
        { { "in.wav", "-o", "out.wav", "--volume" }, "--volume needs a value" },
        { { "in.wav", "-o", "out.wav", "--jobs", "0" }, "--jobs must be a whole number from 1 to" },
        { { "in.wav", "-o", "no/such/folder/out.wav" }, "no such folder" },
        { { "in.wav", "-o", "out.wav", "--plugin", "fake.vst3" }, "not a loadable VST3" },
        { { "in.wav" }, "-o OUT.wav" },
        { { "in.wav", "cut.wav", "-o", "out.wav" }, "use --out-dir DIR for 2 inputs" },
        { { "in.wav", "-o", "out.wav", "--preset", "Clean Boost" },
          "there is no factory preset 'Clean Boost'; the presets are 'Edge of Breakup', " },
        { { "in.wav", "-o", "out.wav", "--preset", "Wall of Fuzz", "--tone", "0.2" }, "--preset sets all three knobs" },
    };

    // Taken once all the files above exist, so any output or temporary file a refused run leaves
    // in the folder changes the count. Subfolders are not searched, but a folder created for
    // no/such/folder would itself be counted.
    const auto filesBefore = w.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size();
    const auto inputBefore = w.file ("in.wav").loadFileAsString();

    for (const auto& c : cases)
    {
        INFO ("kv7-render " << c.args.joinIntoString (" "));
        const auto run = runRender (c.args, w.folder);
        INFO (run.output);
        CHECK (run.exitCode != 0);
        CHECK (run.output.contains (c.message));
        // The error is one line: trim takes off the final newline, and one left inside would mean
        // a second line, such as usage text.
        CHECK (run.output.trim().containsChar ('\n') == false);
        CHECK (w.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size() == filesBefore);
    }
    CHECK (w.file ("in.wav").loadFileAsString() == inputBefore);

    // Catch2 runs the test case again from the top for each section, so each starts with a new
    // workspace and its own filesBefore, and does not see the other's files.
    SECTION ("a failed run leaves an existing output file as it was")
    {
        w.file ("out.wav").replaceWithText ("precious");
        CHECK (runRender ({ "in.wav", "-o", "out.wav", "--plugin", "fake.vst3" }, w.folder).exitCode != 0);
        CHECK (w.file ("out.wav").loadFileAsString() == "precious");
        INFO ("no temporary file is left behind");
        // The one file more is out.wav, written by the test itself.
        CHECK (w.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size() == filesBefore + 1);
    }

    SECTION ("a disk that fills mid-render is named; the file it was writing is left as it was")
    {
        w.file ("out.wav").replaceWithText ("precious");
        // Made by the test process, which the limit below does not bind. Bash counts ulimit -f in
        // units of 1024 bytes, so kv7-render may write 256 KiB a file, while 480000 stereo frames
        // take 1.92 MB even at 16 bits: the write fails part of the way through.
        writeWav (w.file ("long.wav"), guitarLike (2, 480000));

        // A file size limit fails the writes as a full disk does.
        const auto [status, output] = runToEnd ({ "bash",
                                                  "-c",
                                                  "ulimit -f 256 && trap '' XFSZ && exec \"$0\" \"$@\"",
                                                  KV7_RENDER,
                                                  "long.wav",
                                                  "-o",
                                                  "out.wav" },
                                                w.folder);
        INFO (output);
        // Going over the limit raises SIGXFSZ, which would kill the process. The shell ignores the
        // signal, and that setting is kept through exec, so kv7-render sees a failed write and has
        // to exit by itself with its own status.
        CHECK (WIFEXITED (status));
        CHECK (WEXITSTATUS (status) == 1);
        CHECK (output.contains ("cannot write " + w.file ("out.wav").getFullPathName()));
        CHECK (w.file ("out.wav").loadFileAsString() == "precious");
        // The two files more are out.wav and long.wav, both written by the test.
        CHECK (w.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size() == filesBefore + 2);
    }
}

TEST_CASE ("FLAC, Ogg Vorbis, AIFF, RF64 and W64 in and out, in the depths each format has", "[render]")
{
    Workspace w;
    writeWav (w.file ("in.wav"), guitarLike (2, 24000), 44100.0);

    // WAV renders at each depth serve as references: wav16.wav, wav24.wav and wav32.wav.
    for (const auto* bits : { "16", "24", "32" })
        REQUIRE (runRender ({ "in.wav", "-o", juce::String ("wav") + bits + ".wav", "--bits", bits }, w.folder).exitCode
                 == 0);

    struct Case
    {
        const char* output;
        juce::StringArray args;
        const char* sameSamplesAs; // null: a lossy format
    };

    const Case cases[] = {
        { "out.flac", {}, "wav24.wav" }, // FLAC is 24-bit unless asked
        { "out16.flac", { "--bits", "16" }, "wav16.wav" },
        { "out.aiff", {}, "wav32.wav" },
        { "out24.aif", { "--bits", "24" }, "wav24.wav" },
        { "out.rf64", {}, "wav32.wav" },
        { "out16.w64", { "--bits", "16" }, "wav16.wav" },
        { "out.ogg", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        INFO (c.output);
        juce::StringArray args{ "in.wav", "-o", c.output };
        // Cases without arguments check the depth a format takes by default: out.aiff must match
        // the 32-bit WAV and out.flac the 24-bit one.
        args.addArray (c.args);
        const auto run = runRender (args, w.folder);
        INFO (run.output);
        REQUIRE (run.exitCode == 0);

        kv7render::Audio written;
        // readAudio returns the error as text, so an empty string means the file was read.
        REQUIRE (kv7render::readAudio (w.file (c.output), written).isEmpty());
        CHECK (written.sampleRate == 44100.0);
        CHECK (written.samples.getNumChannels() == 2);
        CHECK (written.samples.getNumSamples() == 24000);

        if (c.sameSamplesAs != nullptr)
        {
            kv7render::Audio wav;
            REQUIRE (kv7render::readAudio (w.file (c.sameSamplesAs), wav).isEmpty());
            // Compared with a WAV of the same depth, not with the 32-bit one, since the rounding
            // to 16 or 24 bits must be the same in both containers.
            CHECK (identical (written.samples, wav.samples));

            INFO ("read back as input, bypassed: the same samples again");
            REQUIRE (runRender ({ c.output, "-o", "back.wav", "--bypass" }, w.folder).exitCode == 0);
            CHECK (identical (readWav (w.file ("back.wav")).samples, wav.samples));
        }
        else
        {
            // A lossy format cannot be compared bit for bit, so this only makes sure that the file
            // holds a signal and not silence.
            CHECK (written.samples.getMagnitude (0, 24000) > 0.1f);
        }
    }
}

TEST_CASE (
    "a folder of takes renders into --out-dir as each renders alone, and a bad take is named while the rest go on",
    "[render]")
{
    Workspace w;
    const auto takes = w.file ("takes");
    takes.createDirectory();
    writeWav (takes.getChildFile ("a.wav"), guitarLike (2, 30000));
    writeWav (w.file ("mono.wav"), guitarLike (1, 20000), 44100.0);
    REQUIRE (runRender ({ "mono.wav", "-o", "takes/b.flac", "--bypass" }, w.folder).exitCode == 0);
    // Named as audio, so it is taken from the folder and fails when read, whereas notes.txt is
    // passed over. That makes four files with a.wav, b.flac and d.aiff, one of them bad.
    takes.getChildFile ("c.wav").replaceWithText ("not audio");
    takes.getChildFile ("notes.txt").replaceWithText ("not a take, not rendered");
    writeWav (w.file ("d.aiff"), guitarLike (1, 10000), 96000.0);

    const auto run = runRender ({ "takes", "d.aiff", "--out-dir", "out", "--jobs", "2", "--sustain", "0.7" }, w.folder);
    INFO (run.output);
    // One failure is enough for a non-zero exit, though the other three files were rendered.
    CHECK (run.exitCode == 1);
    CHECK (run.output.contains ("not an audio file kv7-render reads (WAV, AIFF, FLAC, Ogg Vorbis...): "
                                + takes.getChildFile ("c.wav").getFullPathName()));
    CHECK (run.output.contains ("1 of 4 files failed"));

    INFO ("the rest are there, as they render one at a time with -o, and nothing else");
    const auto out = w.file ("out");
    // a.wav, b.flac and d.aiff: no output for the bad take, and no temporary file left among them.
    CHECK (out.findChildFiles (juce::File::findFilesAndDirectories, false).size() == 3);
    for (const auto* name : { "a.wav", "b.flac", "d.aiff" })
    {
        INFO (name);
        // d.aiff was named on the command line and lies beside the takes folder, not in it.
        const auto input = juce::String (name) == "d.aiff" ? w.file (name) : takes.getChildFile (name);
        const auto alone = w.file ("alone").getChildFile (name);
        alone.getParentDirectory().createDirectory();
        // The knob setting has to repeat that of the batch, or the samples could not agree. Each
        // file goes to a folder of its own under the same name, so the format is the same as well.
        REQUIRE (runRender ({ input.getFullPathName(), "-o", alone.getFullPathName(), "--sustain", "0.7" }, w.folder)
                     .exitCode
                 == 0);

        kv7render::Audio batch, single;
        REQUIRE (kv7render::readAudio (out.getChildFile (name), batch).isEmpty());
        REQUIRE (kv7render::readAudio (alone, single).isEmpty());
        CHECK (batch.sampleRate == single.sampleRate);
        CHECK (identical (batch.samples, single.samples));
    }

    SECTION ("two inputs to one name, or an output over an input, are refused before anything is written")
    {
        w.file ("other").createDirectory();
        writeWav (w.file ("other/a.wav"), guitarLike (1, 1000));
        const auto inputBefore = takes.getChildFile ("a.wav").loadFileAsString();

        // The names clash by file name alone: takes/a.wav and other/a.wav would both become
        // fresh/a.wav, and so would one file given twice. In the last case the output folder is
        // the input folder, so a.wav would be written over itself.
        const std::pair<juce::StringArray, const char*> refused[] = {
            { { "takes/a.wav", "other", "--out-dir", "fresh" }, "would both be written to" },
            { { "takes/a.wav", "takes/a.wav", "--out-dir", "fresh" }, "would both be written to" },
            { { "takes", "--out-dir", "takes" }, "is an input: kv7-render never writes over one" },
        };
        for (const auto& [args, message] : refused)
        {
            const auto refusal = runRender (args, w.folder);
            INFO (refusal.output);
            CHECK (refusal.exitCode != 0);
            CHECK (refusal.output.contains (message));
            // The clash must be found before the output folder is created, not only before the
            // first file is written.
            CHECK_FALSE (w.file ("fresh").exists());
        }
        CHECK (takes.getChildFile ("a.wav").loadFileAsString() == inputBefore);
    }
}

TEST_CASE ("Ctrl+C stops kv7-render: finished files stay, the unfinished leave nothing", "[render]")
{
    Workspace w;
    const auto takes = w.file ("takes");
    takes.createDirectory();
    // The test relies on this file being finished before the long one begins; with a single job
    // they are rendered one after the other.
    writeWav (takes.getChildFile ("a-short.wav"), guitarLike (1, 4800));
    // A minute of audio in blocks of one sample: seconds of work, still
    // running when Ctrl+C comes.
    writeWav (takes.getChildFile ("b-long.wav"), guitarLike (1, 48000 * 60));

    const auto log = w.file ("log.txt");
    // The child only sends its output to the log, changes folder and becomes kv7-render. If either
    // of the last two fails it leaves through _exit, so the copy of the test process neither goes
    // on with the tests nor runs their exit handlers.
    const auto pid = fork();
    if (pid == 0)
    {
        const auto fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fd, STDOUT_FILENO);
        dup2 (fd, STDERR_FILENO);
        if (chdir (w.folder.getFullPathName().toRawUTF8()) == 0)
            execl (KV7_RENDER, KV7_RENDER, "takes", "--out-dir", "out", "--jobs", "1", "--block", "1", nullptr);
        _exit (127);
    }
    // If fork fails it returns -1, and kill with -1 would send SIGINT to every process the user
    // may signal.
    REQUIRE (pid > 0);

    // The first file written, the second begun: its temporary file is there.
    const auto out = w.file ("out");
    // A CHECK and not a REQUIRE, so that if the wait fails the child is still interrupted and
    // waited for below instead of being left running.
    CHECK (waitUntil (
        [&] {
            return out.getChildFile ("a-short.wav").exists() && out.getNumberOfChildFiles (juce::File::findFiles) == 2;
        }));
    kill (pid, SIGINT);
    int status = 0;
    // A signal reaching the test process can interrupt waitpid with EINTR; the loop then waits
    // again, so status is filled in before it is read.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    INFO (log.loadFileAsString());
    CHECK (WIFEXITED (status));
    // 130 is 128 plus 2, the number of SIGINT, as a shell would report it. The process exits with
    // it after tidying up, and is not killed by the signal, which the check before this one tells
    // apart.
    CHECK (WEXITSTATUS (status) == 130);
    CHECK (log.loadFileAsString().contains ("stopped with 1 of 2 files rendered"));
    const auto left = out.findChildFiles (juce::File::findFilesAndDirectories, false);
    // Must hold before left[0] is read.
    REQUIRE (left.size() == 1);
    CHECK (left[0].getFileName() == "a-short.wav");
}

TEST_CASE ("progress shows as one line on a terminal only", "[render]")
{
    SECTION ("the line says files done, share of the audio, speed and time left")
    {
        using kv7render::Progress;
        // The fields are files done, files in all, audio done, audio in all and time taken, the
        // last three in seconds. In the second row 5 s of audio in 0.5 s is 10x, and the 5 s left
        // need 0.5 s, shown as 0:01. In the third 60 of 3660 is 1.6%, shown as 1%. With no time
        // taken, or no audio left, speed and time left are omitted, and an empty total counts as
        // 100%.
        const std::pair<Progress, const char*> cases[] = {
            { { 0, 2, 0.0, 10.0, 0.0 }, "0 of 2 files, 0% of the audio" },
            { { 1, 2, 5.0, 10.0, 0.5 }, "1 of 2 files, 50% of the audio, 10.0x real time, 0:01 left" },
            { { 0, 1, 60.0, 3660.0, 1.0 }, "0 of 1 files, 1% of the audio, 60.0x real time, 1:00 left" },
            { { 3, 3, 0.0, 0.0, 2.0 }, "3 of 3 files, 100% of the audio" },
        };
        for (const auto& [progress, text] : cases)
            CHECK (kv7render::progressText (progress) == text);
    }

    SECTION ("on a terminal, and not with --quiet or into a pipe")
    {
        Workspace w;
        // Twenty seconds in blocks of 16 samples is 60000 blocks, which keeps the render going
        // long enough for the line to show.
        writeWav (w.file ("in.wav"), guitarLike (2, 48000 * 20));

        // script(1) gives kv7-render a terminal.
        const auto onTerminal = [&] (const juce::String& extra)
        {
            // script hands this string to a shell, so the path is quoted in case it holds spaces,
            // and extra brings its own leading space.
            const auto command = juce::String ("'") + KV7_RENDER + "' in.wav -o out.wav --block 16" + extra;
            return runProgram ({ "script", "-qec", command, "/dev/null" }, w.folder);
        };

        const auto shown = onTerminal ("");
        INFO (shown.output);
        REQUIRE (shown.exitCode == 0);
        // Shown while the only file is still being rendered, so the line appears during the work
        // and not just at its end.
        CHECK (shown.output.contains ("kv7-render: 0 of 1 files, "));
        CHECK (shown.output.contains ("% of the audio"));

        const auto quiet = onTerminal (" --quiet");
        CHECK (quiet.exitCode == 0);
        CHECK_FALSE (quiet.output.contains ("% of the audio"));

        // The same render with its output captured by the test instead of going to a terminal.
        const auto piped = runRender ({ "in.wav", "-o", "out.wav", "--block", "16" }, w.folder);
        CHECK (piped.exitCode == 0);
        CHECK_FALSE (piped.output.contains ("% of the audio"));
    }
}

TEST_CASE ("each factory preset renders as its knobs set by hand, and --list-presets lists them all", "[render]")
{
    Workspace w;
    writeWav (w.file ("in.wav"), guitarLike (2, 24000));

    const auto list = runRender ({ "--list-presets" }, w.folder);
    REQUIRE (list.exitCode == 0);
    const auto lines = juce::StringArray::fromLines (list.output.trim());
    // One line for each preset and nothing else, which lets the loop below match line i to preset
    // i.
    REQUIRE (lines.size() == static_cast<int> (kv7::factoryPresets.size()));

    for (size_t i = 0; i < kv7::factoryPresets.size(); ++i)
    {
        const auto& preset = kv7::factoryPresets[i];
        const juce::String name (preset.name.data(), preset.name.size());
        INFO ("the preset " << name);
        CHECK (lines[static_cast<int> (i)].startsWith (name + ": "));

        // Names are matched in any case.
        REQUIRE (runRender ({ "in.wav", "-o", "preset.wav", "--preset", name.toUpperCase() }, w.folder).exitCode == 0);
        // The knob values go through text and back, so the digits printed must be enough to land
        // on the same parameter value; otherwise the bits compared below would differ.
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
                          "--jobs",
                          "--quiet",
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
    // A file that cannot be decoded gives an invalid image of width and height 0, so the size
    // checks also prove that a readable picture was written.
    const auto image = juce::ImageFileFormat::loadFrom (w.file ("pedal.png"));
    CHECK (image.getWidth() == 280);
    CHECK (image.getHeight() == 400);
}
