#include "RenderOptions.h"

#include <functional>

namespace kv7render
{

namespace
{
std::optional<float> parseUnitValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
        return std::nullopt;

    const auto value = trimmed.getFloatValue();
    if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        return std::nullopt;

    return value;
}

std::optional<int> parsePositiveInt (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
        return std::nullopt;

    const auto value = trimmed.getIntValue();
    return value > 0 ? std::optional<int> (value) : std::nullopt;
}
} // namespace

namespace
{
// The option that switches something on, the knob it sets, or the file it
// names; null when the argument is not such an option.
bool* switchOf (Options& options, const juce::String& arg)
{
    if (arg == "-h" || arg == "--help")
        return &options.help;
    if (arg == "--version")
        return &options.version;
    if (arg == "--bypass")
        return &options.settings.bypass;
    if (arg == "--keep-latency")
        return &options.keepLatency;
    if (arg == "--bypassed")
        return &options.snapshotBypassed;
    if (arg == "--list-presets")
        return &options.listPresets;
    return nullptr;
}

float* knobOf (Options& options, const juce::String& arg)
{
    if (arg == "--sustain")
        return &options.settings.sustain;
    if (arg == "--tone")
        return &options.settings.tone;
    if (arg == "--volume")
        return &options.settings.volume;
    return nullptr;
}

juce::File* fileOf (Options& options, const juce::String& arg)
{
    if (arg == "-o" || arg == "--output")
        return &options.output;
    if (arg == "--plugin")
        return &options.plugin;
    if (arg == "--snapshot")
        return &options.snapshot;
    if (arg == "--plot")
        return &options.plot;
    if (arg == "--out-dir")
        return &options.outputFolder;
    if (arg == "--write-vst3-presets")
        return &options.vst3PresetFolder;
    if (arg == "--write-lv2-presets")
        return &options.lv2PresetBundle;
    return nullptr;
}

juce::String presetNames()
{
    juce::StringArray names;
    for (const auto& preset : kv7::factoryPresets)
        names.add ("'" + juce::String (preset.name.data(), preset.name.size()) + "'");
    return names.joinIntoString (", ");
}

// One option and its value, if it takes one; the reason when it is not usable.
juce::String parseOption (Options& options,
                          const juce::String& arg,
                          const std::function<std::optional<juce::String>()>& nextValue)
{
    if (auto* flag = switchOf (options, arg))
    {
        *flag = true;
        return {};
    }

    if (auto* knob = knobOf (options, arg))
    {
        const auto value = nextValue();
        if (! value)
            return arg + " needs a value from 0 to 1";

        const auto parsed = parseUnitValue (*value);
        if (! parsed)
            return arg + " must be a number from 0 to 1, not '" + *value + "'";

        *knob = *parsed;
        return {};
    }

    if (auto* file = fileOf (options, arg))
    {
        const auto value = nextValue();
        if (! value || value->isEmpty())
            return arg + " needs a path";

        *file = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
        return {};
    }

    if (arg == "--preset")
    {
        const auto value = nextValue();
        if (! value || value->isEmpty())
            return "--preset needs the name of a factory preset (see --list-presets)";

        options.preset = findFactoryPreset (*value);
        if (options.preset == nullptr)
            return "there is no factory preset '" + *value + "'; the presets are " + presetNames();

        return {};
    }

    if (arg == "--block")
    {
        const auto value = nextValue();
        const auto parsed = value ? parsePositiveInt (*value) : std::nullopt;
        if (! parsed || *parsed > 65536)
            return "--block must be a whole number of samples from 1 to 65536";

        options.blockSize = *parsed;
        return {};
    }

    if (arg == "--bits")
    {
        const auto value = nextValue();
        if (! value || ! (*value == "16" || *value == "24" || *value == "32"))
            return "--bits must be 16, 24 or 32";

        options.bits = value->getIntValue();
        return {};
    }

    return "unknown option '" + arg + "' (see --help)";
}

// Input and output go together: a file to process needs somewhere to go.
juce::String checkFiles (Options& options, const juce::StringArray& positional)
{
    if (positional.size() > 1)
        return "one input file at a time, got " + juce::String (positional.size());

    if (positional.size() == 1)
    {
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        if (options.output == juce::File())
            return "say where the result goes with -o OUT.wav";
    }
    else if (options.output != juce::File())
    {
        return "-o needs an input file";
    }

    return {};
}
} // namespace

const kv7::FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : kv7::factoryPresets)
        if (name.equalsIgnoreCase (juce::String (preset.name.data(), preset.name.size())))
            return &preset;
    return nullptr;
}

juce::String presetFileStem (const kv7::FactoryPreset& preset)
{
    return juce::String (preset.name.data(), preset.name.size()).toLowerCase().replaceCharacter (' ', '-');
}

ParseResult parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    bool knobGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        const auto nextValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        knobGiven = knobGiven || knobOf (options, arg) != nullptr;
        if (const auto error = parseOption (options, arg, nextValue); error.isNotEmpty())
            return { {}, error };
    }

    if (options.preset != nullptr)
    {
        if (knobGiven)
            return { {}, "--preset sets all three knobs: leave out --sustain, --tone and --volume" };

        options.settings.sustain = options.preset->knobs.sustain;
        options.settings.tone = options.preset->knobs.tone;
        options.settings.volume = options.preset->knobs.volume;
    }

    if (const auto error = checkFiles (options, positional); error.isNotEmpty())
        return { {}, error };

    return { options, {} };
}

juce::String helpText()
{
    const auto defaults = Settings{};
    return juce::String (R"(kv7-render: run the KV-7 Fuzz plug-in over audio files, without a DAW.

Usage:
  kv7-render IN.wav -o OUT.wav [options]   process a WAV or AIFF file
  kv7-render [--out-dir DIR]                 render the built-in demo riff
  kv7-render --snapshot editor.png [--bypassed]
                                             draw the pedal's face

Sound:
  --sustain S      Sustain knob, 0 to 1 (default SUSTAIN)
  --tone T         Tone knob, 0 (dark) to 1 (bright) (default TONE)
  --volume V       Volume knob, 0 to 1 (default VOLUME)
  --bypass         press the footswitch: the input comes back untouched
  --preset NAME    set the knobs as the factory preset NAME does
  --list-presets   list the factory presets and exit

Files:
  -o, --output OUT   the WAV to write, with the input's rate and channels;
                     written to a temporary file and moved into place when done
  --bits 16|24|32    32 (default) writes float samples, which keep peaks above
                     full scale intact; 16 and 24 write integer PCM and report
                     how many samples were clipped
  --keep-latency     keep the plug-in's few samples of delay instead of
                     aligning the output with the input
  --block N          process in blocks of N samples (default 512)
  --plugin PATH      the KV-7 Fuzz.vst3 bundle to load (default: this build's,
                     else the first in ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3)
  --out-dir DIR      where the demo goes (default: ./out)

Pictures:
  --snapshot PNG     draw the pedal's face to PNG (--bypassed: footswitch down)
  --plot PNG         with an input: draw input and output waveforms and spectra

Presets, as the build and the package make them:
  --write-vst3-presets DIR   write each factory preset as a VST3 preset file
                             (NAME.vstpreset) into DIR, saved by the plug-in
  --write-lv2-presets BUNDLE add the factory presets to the LV2 bundle

Other:
  --version          print the version and exit
  -h, --help         print this help

Input files must be mono or stereo, as the pedal is; other channel counts are
refused.

Examples:
  kv7-render di-guitar.wav -o fuzzed.wav --sustain 0.8 --tone 0.3
  kv7-render di-guitar.wav -o fuzzed.wav --preset "Classic Lead"
  kv7-render di-guitar.wav -o fuzzed.wav --bits 24 --plot fuzz.png
  kv7-render --snapshot pedal.png
)")
        .replace ("SUSTAIN", juce::String (defaults.sustain))
        .replace ("TONE", juce::String (defaults.tone))
        .replace ("VOLUME", juce::String (defaults.volume));
}

} // namespace kv7render
