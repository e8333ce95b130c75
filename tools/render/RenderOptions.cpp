#include "RenderOptions.h"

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

ParseResult parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        juce::String value;

        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
        }
        else if (arg == "--version")
        {
            options.version = true;
        }
        else if (arg == "--sustain" || arg == "--tone" || arg == "--volume")
        {
            if (! needsValue (value))
                return { {}, arg + " needs a value from 0 to 1" };

            const auto parsed = parseUnitValue (value);
            if (! parsed)
                return { {}, arg + " must be a number from 0 to 1, not '" + value + "'" };

            (arg == "--sustain" ? options.settings.sustain : arg == "--tone" ? options.settings.tone
                                                                             : options.settings.volume) = *parsed;
        }
        else if (arg == "--bypass")
        {
            options.settings.bypass = true;
        }
        else if (arg == "--block")
        {
            const auto parsed = needsValue (value) ? parsePositiveInt (value) : std::nullopt;
            if (! parsed || *parsed > 65536)
                return { {}, "--block must be a whole number of samples from 1 to 65536" };
            options.blockSize = *parsed;
        }
        else if (arg == "--bits")
        {
            if (! needsValue (value) || ! (value == "16" || value == "24" || value == "32"))
                return { {}, "--bits must be 16, 24 or 32" };
            options.bits = value.getIntValue();
        }
        else if (arg == "--keep-latency")
        {
            options.keepLatency = true;
        }
        else if (arg == "-o" || arg == "--output" || arg == "--plugin" || arg == "--snapshot" || arg == "--plot" || arg == "--out-dir")
        {
            if (! needsValue (value) || value.isEmpty())
                return { {}, arg + " needs a path" };

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            if (arg == "-o" || arg == "--output")
                options.output = file;
            else if (arg == "--plugin")
                options.plugin = file;
            else if (arg == "--snapshot")
                options.snapshot = file;
            else if (arg == "--plot")
                options.plot = file;
            else
                options.outputFolder = file;
        }
        else if (arg == "--bypassed")
        {
            options.snapshotBypassed = true;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return { {}, "unknown option '" + arg + "' (see --help)" };
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() > 1)
        return { {}, "one input file at a time, got " + juce::String (positional.size()) };

    if (positional.size() == 1)
    {
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        if (options.output == juce::File())
            return { {}, "say where the result goes with -o OUT.wav" };
    }
    else if (options.output != juce::File())
    {
        return { {}, "-o needs an input file" };
    }

    return { options, {} };
}

juce::String helpText()
{
    return R"(kv7-render: run the KV-7 Fuzz plug-in over audio files, without a DAW.

Usage:
  kv7-render IN.wav -o OUT.wav [options]   process a WAV or AIFF file
  kv7-render [--out-dir DIR]                 render the built-in demo riff
  kv7-render --snapshot editor.png [--bypassed]
                                             draw the pedal's face

Sound:
  --sustain S      Sustain knob, 0 to 1 (default 0.5)
  --tone T         Tone knob, 0 (dark) to 1 (bright) (default 0.5)
  --volume V       Volume knob, 0 to 1 (default 0.7)
  --bypass         press the footswitch: the input comes back untouched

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

Other:
  --version          print the version and exit
  -h, --help         print this help

Input files must be mono or stereo, as the pedal is; other channel counts are
refused.

Examples:
  kv7-render di-guitar.wav -o fuzzed.wav --sustain 0.8 --tone 0.3
  kv7-render di-guitar.wav -o fuzzed.wav --bits 24 --plot fuzz.png
  kv7-render --snapshot pedal.png
)";
}

} // namespace kv7render
