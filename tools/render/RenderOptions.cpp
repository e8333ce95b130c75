/*
 * Turns the words of a command line into checked Options, or into one line saying why they cannot
 * be used. A CLI11 table is bound to the fields of a Given, so parsing fills that struct with raw
 * text and flags. The values are then converted and range-checked into Options, and after that the
 * combination of inputs and destinations is tested, which relies on the paths being set by then.
 * The help text comes from the same table, bound to a Given that is thrown away.
 */
#include "RenderOptions.h"

#include "SoundFiles.h"

#include <CLI/CLI.hpp>

namespace kv7render
{

namespace
{
// The command line as given. CLI11 takes it apart and makes --help from the
// same table; the values are checked below, with kv7-render's own messages.
struct Given
{
    std::vector<std::string> inputs;
    // Kept as text, numbers included, so that a missing or malformed value gets as far as check()
    // and can be quoted in its message.
    std::string sustain, tone, volume, preset, output, outputFolder, bits, block, jobs, plugin, snapshot, plot,
        vst3Presets, lv2Presets;
    bool bypass = false, keepLatency = false, bypassed = false, listPresets = false, quiet = false, version = false;
};

// Upper limit for --jobs. The 0 that stands for one per core in Options cannot be typed, since
// parsePositiveInt refuses it.
constexpr int mostJobs = 256;

// Help text with the facts it names filled in from where they are defined.
std::string helpWithFacts (const char* text)
{
    // The placeholders match by case: "Sustain knob" stays as written while SUSTAIN becomes the
    // default value. Help text passed through here must not use these words in capitals for
    // anything else.
    const auto defaults = kv7::Setting{};
    return juce::String (text)
        .replace ("SUSTAIN", juce::String (defaults.knobs.sustain))
        .replace ("TONE", juce::String (defaults.knobs.tone))
        .replace ("VOLUME", juce::String (defaults.knobs.volume))
        .replace ("EXTENSIONS", writableExtensions())
        .replace ("LOWEST_RATE", juce::String (juce::roundToInt (lowestSampleRate)))
        .replace ("HIGHEST_RATE", juce::String (juce::roundToInt (highestSampleRate)))
        .toStdString();
}

// The returned app keeps references to the fields of `given`, so `given` must outlive it and stay
// where it is.
std::unique_ptr<CLI::App> commandLine (Given& given)
{
    auto app =
        std::make_unique<CLI::App> ("kv7-render: run the KV-7 Fuzz plug-in over audio files, without a DAW.\n\n"
                                    "  kv7-render IN -o OUT [options]           process one audio file\n"
                                    "  kv7-render IN... --out-dir DIR [options] process files, and the audio files\n"
                                    "                                           in folders, each into DIR under its\n"
                                    "                                           own name, several at once\n"
                                    "  kv7-render [--out-dir DIR]               render the built-in demo riff\n"
                                    "  kv7-render --snapshot editor.png [--bypassed]\n"
                                    "                                           draw the pedal's face",
                                    "kv7-render");
    // Words CLI11 does not recognise are collected instead of thrown, and check() turns the first
    // of them into an error.
    app->allow_extras();
    app->get_formatter()->column_width (30);
    app->set_help_flag ("-h,--help", "print this help");

    // Options that take a value; a missing value is ours to report.
    const auto value = [&] (const char* names, std::string& target, const char* type, const std::string& text)
    {
        // Accepting zero values lets `in.wav -o` parse: the option counts as given while its text
        // stays empty, which check() reports. When an option is repeated the last one counts, so
        // `--tone 0.2 --tone 0.8` gives 0.8.
        return app->add_option (names, target, text)
            ->expected (0, 1)
            ->type_name (type)
            ->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    };

    app->add_option ("IN",
                     given.inputs,
                     "audio files (WAV, RF64, W64, AIFF, FLAC, Ogg\n"
                     "Vorbis), or folders of them");

    // The group is the heading an option is listed under in --help; it has no effect on parsing.
    value ("--sustain", given.sustain, "S", helpWithFacts ("Sustain knob, 0 to 1 (default SUSTAIN)"))->group ("Sound");
    value ("--tone", given.tone, "T", helpWithFacts ("Tone knob, 0 (dark) to 1 (bright) (default TONE)"))
        ->group ("Sound");
    value ("--volume", given.volume, "V", helpWithFacts ("Volume knob, 0 to 1 (default VOLUME)"))->group ("Sound");
    app->add_flag ("--bypass",
                   given.bypass,
                   "press the footswitch: the input comes back\n"
                   "untouched")
        ->group ("Sound");
    value ("--preset", given.preset, "NAME", "set the knobs as the factory preset NAME does")->group ("Sound");
    app->add_flag ("--list-presets", given.listPresets, "list the factory presets and exit")->group ("Sound");

    value ("-o,--output",
           given.output,
           "OUT",
           helpWithFacts ("the file to write, with the input's rate and\n"
                          "channels, in the format its extension names:\n"
                          "EXTENSIONS\n"
                          "(.wav turns RF64 once over 4 GB); written to a\n"
                          "temporary file, moved into place when done"))
        ->group ("Files");
    value ("--out-dir",
           given.outputFolder,
           "DIR",
           "where each input's result goes, under the\n"
           "input's own name (created if missing; an input\n"
           "is never overwritten); without inputs, where\n"
           "the demo goes (default: ./out)")
        ->group ("Files");
    value ("--jobs", given.jobs, "N", "render N files at once (default: one per core)")->group ("Files");
    app->add_flag ("--quiet", given.quiet, "no progress line on the terminal")->group ("Files");
    value ("--bits",
           given.bits,
           "16|24|32",
           "32 writes float samples, which keep peaks above\n"
           "full scale intact (the default, but FLAC: 24;\n"
           "Ogg Vorbis has no depth); 16 and 24 write\n"
           "integer samples and report how many clipped")
        ->group ("Files");
    app->add_flag ("--keep-latency",
                   given.keepLatency,
                   "keep the plug-in's few samples of delay\n"
                   "instead of aligning the output with the input")
        ->group ("Files");
    value ("--block", given.block, "N", "process in blocks of N samples (default 512)")->group ("Files");
    value ("--plugin",
           given.plugin,
           "PATH",
           "the KV-7 Fuzz.vst3 bundle to load (default:\n"
           "the one installed with kv7-render, else the\n"
           "first in ~/.vst3, /usr/local/lib/vst3,\n"
           "/usr/lib/vst3)")
        ->group ("Files");

    value ("--snapshot", given.snapshot, "PNG", "draw the pedal's face to PNG")->group ("Pictures");
    app->add_flag ("--bypassed", given.bypassed, "draw the pedal with its footswitch down")->group ("Pictures");
    value ("--plot",
           given.plot,
           "PNG",
           "with -o: draw input and output waveforms and\n"
           "spectra")
        ->group ("Pictures");

    value ("--write-vst3-presets",
           given.vst3Presets,
           "DIR",
           "write each factory preset as a VST3 preset\n"
           "file (NAME.vstpreset) into DIR, saved by the\n"
           "plug-in")
        ->group ("Presets, as the build and the package make them");
    value ("--write-lv2-presets", given.lv2Presets, "BUNDLE", "add the factory presets to the LV2 bundle")
        ->group ("Presets, as the build and the package make them");

    app->add_flag ("--version", given.version, "print the version and exit");

    // The rates are filled in from the constants in SoundFiles.h, so the text reads 22050 to
    // 192000 Hz and follows them if they change.
    app->footer (
        helpWithFacts (R"(Input files must be mono or stereo, as the pedal is, at LOWEST_RATE to HIGHEST_RATE Hz;
others are refused. Rendering several files, a file that fails is reported
with the reason and the others go on; the exit status is 0 only when all were
rendered. Ctrl+C stops: finished files stay, unfinished ones leave nothing.

Examples:
  kv7-render di-guitar.wav -o fuzzed.wav --sustain 0.8 --tone 0.3
  kv7-render di-guitar.flac -o fuzzed.flac --preset "Classic Lead"
  kv7-render takes/ --out-dir reamped/ --jobs 2
  kv7-render di-guitar.wav -o fuzzed.wav --bits 24 --plot fuzz.png
  kv7-render --snapshot pedal.png)"));
    return app;
}

// Reads a number from 0 to 1, both ends included: "0", "1" and "2.5e-1" pass, "1.01" and "-0.1"
// give none.
std::optional<float> parseUnitValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    // getFloatValue reads what it can and ignores the rest, so "0.5dB" would count as 0.5 and
    // "loud" as 0. Testing the characters first refuses both, and a decimal comma as well.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return std::nullopt;

    const auto value = trimmed.getFloatValue();
    if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        return std::nullopt;

    return value;
}

// Reads a whole number from 1 to 999999; upper limits that belong to one option are left to the
// caller. Signs are refused along with other non-digits, so "+5" gives none.
std::optional<int> parsePositiveInt (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Six digits fit an int with room to spare, so getIntValue cannot overflow. The length counts
    // leading zeros too: "0000512" is refused.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
        return std::nullopt;

    const auto value = trimmed.getIntValue();
    return value > 0 ? std::optional<int> (value) : std::nullopt;
}

juce::String presetNames()
{
    juce::StringArray names;
    // The name is passed with its length, so it need not end in a null character.
    for (const auto& preset : kv7::factoryPresets)
        names.add ("'" + juce::String (preset.name.data(), preset.name.size()) + "'");
    return names.joinIntoString (", ");
}

// A relative path is taken from the working directory and an absolute one stands as it is. The
// bytes are read as UTF-8, which keeps accented file names intact.
juce::File pathOf (const std::string& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (text.c_str())));
}

// The values, checked; the reason when one is not usable.
juce::String check (const CLI::App& app, const Given& given, Options& options)
{
    // Counting tells an option given without a value from one left out; the text is empty in both
    // cases. The name must be one from commandLine's table, as CLI11 throws for one it does not
    // know.
    const auto isGiven = [&] (const char* name) { return app.count (name) > 0; };

    // Plain words have gone to the inputs, so what is left over is reported as an unknown option.
    // A bare "--" merely ends the options and is passed over.
    for (const auto& extra : app.remaining())
        if (extra != "--")
            return juce::String ("unknown option '") + extra + "' (see --help)";

    // Each row ties an option's text to the knob it sets, by reference, so the loop writes
    // straight into `options`. A knob that was not given keeps the default from kv7::Setting.
    const std::tuple<const char*, const std::string&, float&> knobs[] = {
        { "--sustain", given.sustain, options.setting.knobs.sustain },
        { "--tone", given.tone, options.setting.knobs.tone },
        { "--volume", given.volume, options.setting.knobs.volume },
    };
    for (const auto& [name, text, knob] : knobs)
    {
        if (! isGiven (name))
            continue;
        if (text.empty())
            return juce::String (name) + " needs a value from 0 to 1";

        const auto parsed = parseUnitValue (text);
        if (! parsed)
            return juce::String (name) + " must be a number from 0 to 1, not '" + text + "'";
        knob = *parsed;
    }

    // A path left out stays an empty File, which later code tests for to see whether the option
    // was given.
    const std::tuple<const char*, const std::string&, juce::File&> paths[] = {
        { "--output", given.output, options.output },
        { "--out-dir", given.outputFolder, options.outputFolder },
        { "--plugin", given.plugin, options.plugin },
        { "--snapshot", given.snapshot, options.snapshot },
        { "--plot", given.plot, options.plot },
        { "--write-vst3-presets", given.vst3Presets, options.vst3PresetFolder },
        { "--write-lv2-presets", given.lv2Presets, options.lv2PresetBundle },
    };
    for (const auto& [name, text, path] : paths)
    {
        if (! isGiven (name))
            continue;
        // An empty text would resolve to the working directory and pass for a real choice, so it
        // is refused before pathOf sees it.
        if (text.empty())
            return juce::String (name) + " needs a path";
        path = pathOf (text);
    }

    if (isGiven ("--preset"))
    {
        if (given.preset.empty())
            return "--preset needs the name of a factory preset (see --list-presets)";

        // Looked up before the clash with the knob options is tested, so an unknown name is the
        // error reported first.
        options.preset = kv7::findFactoryPreset (given.preset);
        if (options.preset == nullptr)
            return "there is no factory preset '" + juce::String (given.preset) + "'; the presets are " + presetNames();

        // The knobs above have been stored by now and the preset is about to replace them.
        // Refusing the mix keeps a typed value from being dropped silently.
        if (isGiven ("--sustain") || isGiven ("--tone") || isGiven ("--volume"))
            return "--preset sets all three knobs: leave out --sustain, --tone and --volume";

        // Just the knobs are replaced; the footswitch is set further down, so --preset and
        // --bypass can be combined.
        options.setting.knobs = options.preset->knobs;
    }

    if (isGiven ("--block"))
    {
        const auto parsed = parsePositiveInt (given.block);
        if (! parsed || *parsed > 65536)
            return "--block must be a whole number of samples from 1 to 65536";
        options.blockSize = *parsed;
    }

    if (isGiven ("--bits"))
    {
        // Comparing the exact text leaves std::stoi nothing it could throw on, and refuses "024"
        // as well as "8". Without --bits the option stays empty, which leaves the depth to the
        // output format.
        if (! (given.bits == "16" || given.bits == "24" || given.bits == "32"))
            return "--bits must be 16, 24 or 32";
        options.bits = std::stoi (given.bits);
    }

    if (isGiven ("--jobs"))
    {
        const auto parsed = parsePositiveInt (given.jobs);
        if (! parsed || *parsed > mostJobs)
            return "--jobs must be a whole number from 1 to " + juce::String (mostJobs);
        options.jobs = *parsed;
    }

    options.setting.bypass = given.bypass;
    options.keepLatency = given.keepLatency;
    options.snapshotBypassed = given.bypassed;
    options.listPresets = given.listPresets;
    options.quiet = given.quiet;
    options.version = given.version;

    // Kept in the order given. Whether the paths exist is not tested here.
    for (const auto& input : given.inputs)
        options.inputs.add (pathOf (input));

    return {};
}

// Input and output go together: something to process needs somewhere to go.
juce::String checkFiles (Options& options)
{
    // Compares with an empty File, the value an option has when it was not given.
    const auto toFolder = options.outputFolder != juce::File();
    const auto toFile = options.output != juce::File();

    // Without inputs a lone --out-dir is fine, as it says where the demo goes. Returning here also
    // means the tests below can rely on inputs[0].
    if (options.inputs.isEmpty())
        return toFile ? "-o needs an input file" : "";

    if (toFile && toFolder)
        return "say where results go with either -o OUT or --out-dir DIR, not both";

    if (! toFile && ! toFolder)
        return "say where the result goes with -o OUT.wav, or --out-dir DIR for many";

    // A single folder is refused too, since it may hold many files; finding out looks at the disk.
    // `a.wav b.wav -o c.wav` ends in "2 inputs", `takes/ -o c.wav` in "a folder".
    if (toFile && (options.inputs.size() > 1 || options.inputs[0].isDirectory()))
        return "-o names the result of one input file: use --out-dir DIR for "
               + (options.inputs.size() > 1 ? juce::String (options.inputs.size()) + " inputs" : "a folder");

    // With this test passed, --plot and an input together imply one input file and one output
    // file, which is what the plotting code in main.cpp reads.
    if (toFolder && options.plot != juce::File())
        return "--plot draws one file's result: use it with -o";

    return {};
}
} // namespace

ParseResult parseCommandLine (const juce::StringArray& args)
{
    // Declared before the app so that it is destroyed after it.
    Given given;
    auto app = commandLine (given);

    // CLI11 takes the words last to first.
    std::vector<std::string> words;
    // `--tone 0.3` is therefore handed over as "0.3", "--tone". The program's own name must not be
    // among the words.
    for (int i = args.size(); --i >= 0;)
        words.push_back (args[i].toStdString());

    Options options;
    try
    {
        // CLI11 reports --help by throwing CallForHelp, which is itself a ParseError. Its handler
        // has to come first, or asking for help would be answered as a mistake.
        app->parse (words);
    }
    catch (const CLI::CallForHelp&)
    {
        // Returned before the values are checked, so `--sustain 7 --help` still prints the help.
        options.help = true;
        return { options, {} };
    }
    catch (const CLI::ParseError& error)
    {
        return { {}, juce::String (error.what()) + " (see --help)" };
    }

    // Has to run before checkFiles, which looks at the paths and inputs filled in here.
    if (const auto error = check (*app, given, options); error.isNotEmpty())
        return { {}, error };

    if (const auto error = checkFiles (options); error.isNotEmpty())
        return { {}, error };

    return { options, {} };
}

juce::String helpText()
{
    // Nothing is parsed into it; the table just needs fields to be bound to.
    Given given;
    return commandLine (given)->help();
}

} // namespace kv7render
