// kv7-render: runs the built KV-7 Fuzz bundle over audio files, renders a demo
// riff, and draws the pedal and what it does to a signal.
#include "Batch.h"
#include "DemoRiff.h"
#include "Kv7Host.h"
#include "Pictures.h"
#include "PresetFiles.h"
#include "Render.h"
#include "RenderOptions.h"

#include <iostream>

using namespace kv7render;

namespace
{
// Exit status for a command line that cannot be used, apart from 1 for work that failed.
constexpr int usageError = 2;
constexpr int failure = 1;

// Returns the code it is given, so a caller can report and leave in one statement. Messages go to
// stderr, which keeps them out of the file paths printed on stdout.
int fail (const juce::String& message, int code = failure)
{
    std::cerr << "kv7-render: " << message << std::endl;
    return code;
}

// Picks the bundle's path without loading it. The result may not exist, so the caller has to be
// ready for loading to fail.
juce::File findBundle (const Options& options)
{
    // A path from --plugin is taken as it is, with no fallback to the usual folders when nothing
    // is there.
    if (options.plugin != juce::File())
        return options.plugin;

    // The bundle installed with this program (lib/vst3 beside its bin
    // folder: the package's, or the build's, which lays its tools out alike),
    // else where Linux hosts look for VST3 plug-ins: the user's own folder
    // first, then the system's.
    const juce::String bundleName = KV7_PRODUCT ".vst3";
    // For a program at /opt/kv7/bin/kv7-render the first folder is /opt/kv7/lib/vst3.
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const juce::File folders[] = {
        programFolder.getSiblingFile ("lib").getChildFile ("vst3"),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
        juce::File ("/usr/local/lib/vst3"),
        juce::File ("/usr/lib/vst3"),
    };

    for (const auto& folder : folders)
        if (const auto bundle = folder.getChildFile (bundleName); bundle.exists())
            return bundle;

    // Found nowhere: the answer is the path in the user's own folder, index 1 above, so the two
    // must be kept in step.
    return folders[1].getChildFile (bundleName);
}

// Serves both as part of a file name and in the plot's title. Bypass comes first because the knobs
// do not matter then, and a preset's name goes before its values.
juce::String describe (const kv7::Setting& s, const kv7::FactoryPreset* preset = nullptr)
{
    if (s.bypass)
        return "bypassed";

    if (preset != nullptr)
        return juce::String (preset->name.data(), preset->name.size());

    // Sustain 0.9, tone 0.2 and volume 0.6 give "sustain0.90_tone0.20_volume0.60". Settings that
    // agree to two decimals give the same text, and so the same demo file name.
    return juce::String::formatted ("sustain%.2f_tone%.2f_volume%.2f", s.knobs.sustain, s.knobs.tone, s.knobs.volume);
}

juce::String
    save (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, const Options& options)
{
    juce::String error;
    // Settled before anything is written, so an extension or depth that cannot be used leaves the
    // disk untouched.
    const auto format = outputFormatFor (file, options.bits, error);
    if (! format)
        return error;

    WriteReport report;
    if (auto writeError = writeAudio (file, audio, sampleRate, *format, report); writeError.isNotEmpty())
        return writeError;

    // Float samples keep peaks above full scale, so there is clipping to report just for integer
    // formats.
    if (format->integerSamples)
        std::cerr << "kv7-render: " << file.getFileName() << ": " << clippingText (report) << std::endl;

    return {};
}

// The input before and after the pedal, drawn from the files as they are,
// under a title naming what went in.
juce::String plot (const Options& options, const juce::String& whatWentIn)
{
    // Needs a finished render with one input and `output` set: checkFiles sees to that for the
    // command line, and renderDemo fills in the same fields itself.
    Audio input, output;
    if (auto error = readAudio (options.inputs[0], input); error.isNotEmpty())
        return error;
    if (auto error = readAudio (options.output, output); error.isNotEmpty())
        return error;

    const auto title = whatWentIn + " through KV-7 Fuzz, " + describe (options.setting, options.preset);
    // One rate serves both waveforms, as the output is written at the input's rate.
    return writePng (options.plot, plotComparison (input.samples, output.samples, input.sampleRate, title));
}

// The inputs through the pedal, each into its own output.
int renderInputs (const Options& options, const juce::String& whatWentIn)
{
    std::vector<Job> jobs;
    if (const auto error = planJobs (options, jobs); error.isNotEmpty())
        return fail (error);

    const auto bundle = findBundle (options);
    // The callback loads a pedal for the channels and rate it is asked for. It holds `bundle` and
    // `options` by reference, so it must not be kept beyond this function.
    const auto status =
        renderJobs (jobs,
                    options,
                    [&] (int numChannels, double sampleRate, juce::String& error)
                    { return loadPedal (bundle, sampleRate, numChannels, options.blockSize, options.setting, error); });

    // After a failed render there may be no output to draw, so its status is passed on unchanged
    // and the plot is skipped.
    if (status != 0 || options.plot == juce::File())
        return status;

    if (const auto plotError = plot (options, whatWentIn); plotError.isNotEmpty())
        return fail (plotError);

    std::cout << options.plot.getFullPathName() << std::endl;
    return 0;
}

int renderDemo (const Options& options)
{
    constexpr double sampleRate = 48000.0;
    const auto folder = options.outputFolder != juce::File()
                            ? options.outputFolder
                            : juce::File::getCurrentWorkingDirectory().getChildFile ("out");

    if (! folder.isDirectory() && ! folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());

    const auto dry = makeDemoRiff (sampleRate);
    const auto dryFile = folder.getChildFile ("demo_dry.wav");
    // The dry riff has to be on disk before the renders below, which read it back as their input.
    if (const auto error = save (dryFile, dry, sampleRate, options); error.isNotEmpty())
        return fail (error);
    std::cout << dryFile.getFullPathName() << std::endl;

    const kv7::Setting settings[] = {
        {},                        // the pedal as it comes
        { { 0.9f, 0.2f, 0.6f } },  // high sustain, dark
        { { 0.2f, 0.85f, 0.8f } }, // low sustain, bright
    };

    // The riff is rendered from its file as any file is, each setting into
    // a file of its own.
    const auto render = [&] (const kv7::Setting& setting, const juce::String& name, bool plotted)
    {
        // The copy carries over the block size, depth, latency, jobs and plug-in path. The fields
        // set next make it look like a command line with one input and -o, which is why the output
        // folder is cleared.
        auto demo = options;
        demo.inputs = { dryFile };
        demo.output = folder.getChildFile ("demo_" + name + ".wav");
        demo.outputFolder = juce::File();
        demo.setting = setting;
        demo.preset = nullptr;
        demo.plot = plotted ? folder.getChildFile ("demo_plot.png") : juce::File();
        return renderInputs (demo, "Demo riff");
    };

    // The first setting is recognised by its address, which works because the loop takes
    // references; a copy would never match. It alone is plotted, since there is one demo_plot.png.
    // A failure ends the demo and leaves the files finished so far.
    for (const auto& setting : settings)
        if (const auto status = render (setting, describe (setting), &setting == &settings[0]); status != 0)
            return status;

    // The "preset_" prefix keeps these names apart from those made of knob values above.
    for (const auto& preset : kv7::factoryPresets)
        if (const auto status =
                render ({ preset.knobs, false }, "preset_" + juce::String (kv7::fileStem (preset)), false);
            status != 0)
            return status;

    for (const auto bypassed : { false, true })
    {
        const auto picture = folder.getChildFile (bypassed ? "editor_bypassed.png" : "editor_on.png");
        if (const auto error = snapshotPedal (picture, bypassed); error.isNotEmpty())
            return fail (error);
        std::cout << picture.getFullPathName() << std::endl;
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Starts JUCE's message handling, which drawing the pedal and hosting a plug-in depend on.
    // Declared first, it is shut down after everything else in main is gone.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    // Starts at 1 to leave out the program's name, which parseCommandLine would take for an input.
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const auto parsed = parseCommandLine (args);
    if (! parsed.options)
        return fail (parsed.error, usageError);

    const auto& options = *parsed.options;

    // Asked before the other options, because with --help their values were not checked.
    if (options.help)
    {
        std::cout << helpText();
        return 0;
    }

    if (options.version)
    {
        std::cout << "kv7-render " << KV7_VERSION << std::endl;
        return 0;
    }

    if (options.listPresets)
    {
        for (const auto& preset : kv7::factoryPresets)
            std::cout << preset.name << ": " << preset.sound << " (sustain " << preset.knobs.sustain << ", tone "
                      << preset.knobs.tone << ", volume " << preset.knobs.volume << ")" << std::endl;
        return 0;
    }

    // Writing presets ends the run, even when inputs were given. Both kinds can be asked for at
    // once; the VST3 ones go first, and if they fail the LV2 bundle is not touched.
    if (options.vst3PresetFolder != juce::File() || options.lv2PresetBundle != juce::File())
    {
        if (options.vst3PresetFolder != juce::File())
            if (const auto error = writeVst3Presets (findBundle (options), options.vst3PresetFolder);
                error.isNotEmpty())
                return fail (error);

        if (options.lv2PresetBundle != juce::File())
            if (const auto error = writeLv2Presets (options.lv2PresetBundle); error.isNotEmpty())
                return fail (error);

        return 0;
    }

    if (options.snapshot != juce::File())
    {
        if (const auto error = snapshotPedal (options.snapshot, options.snapshotBypassed); error.isNotEmpty())
            return fail (error);

        std::cout << options.snapshot.getFullPathName() << std::endl;

        // A snapshot can be combined with inputs, which are then rendered below. Without them the
        // run ends here instead of going on to the demo.
        if (options.inputs.isEmpty())
            return 0;
    }

    // The name ends up in the plot's title, and a plot implies a single input, so the first one is
    // enough.
    if (! options.inputs.isEmpty())
        return renderInputs (options, options.inputs[0].getFileName());

    // checkFiles lets --plot through when there are no inputs, so it is refused here, before the
    // demo would ignore it.
    if (options.plot != juce::File())
        return fail ("--plot needs an input file", usageError);

    return renderDemo (options);
}
