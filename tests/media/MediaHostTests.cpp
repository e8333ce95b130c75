// Both LV2 pedals in the media frameworks people reach for on the command
// line: GStreamer's lv2 elements (a gst-launch-1.0 pipeline, and an
// application loading a preset through GStreamer's preset interface) and
// ffmpeg's lv2 filter, each set only through the pedal's own knobs, compared
// sample for sample with kv7-render. Neither host compensates the pedal's
// latency: what comes out is kv7-render's rendering, later by the latency the
// pedal reports.
//
// Each host cuts the audio into blocks of its own choosing, and the pedal's
// last bits in and after a silent gap depend on where its blocks end (JUCE's
// oversampler drops filter memories below 1e-8 at the end of each block):
// the riff's gaps leave differences of a few 1e-9. The comparison allows
// 1e-7 (-140 dBFS), far below any fault it is there to catch: the pedal
// played dry is 0.65 off, a knob or a preset not applied far more than 1e-3.
#include "BundleHelpers.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Plugins.h"

#include <catch2/catch.hpp>

using namespace kv7test;

namespace
{
const kv7lv2::Plugin pedals[] = { kv7lv2::stereoPedal, kv7lv2::monoPedal };
const juce::File lv2Folder = juce::File (KV7_LV2_BUNDLE).getParentDirectory();
constexpr double sampleRate = 48000.0;

// The demo riff in the pedal's channels, and what kv7-render makes of it
// with these options.
struct Case
{
    juce::String input;
    juce::AudioBuffer<float> expected;
};

Case prepare (const Workspace& work, const kv7lv2::Plugin& plugin, const juce::StringArray& renderOptions)
{
    const auto riffs = demoRiffs (work.folder);
    const juce::String input = plugin.channels == 1 ? "mono.wav" : "stereo.wav";
    writeWav (work.folder.getChildFile (input), plugin.channels == 1 ? riffs.mono : riffs.stereo);

    return { input, renderedBy (work.folder, input, renderOptions) };
}

// The knobs the hosts set, and kv7-render.
constexpr kv7::KnobValues mediaKnobs{ 0.8f, 0.3f, 0.6f };

constexpr float allowedDifference = 1.0e-7f;

// Whether the host's output is kv7-render's, delayed by the pedal's latency.
void checkLateByLatency (const kv7lv2::Plugin& plugin,
                         const juce::AudioBuffer<float>& expected,
                         const juce::File& output)
{
    const auto latency = kv7lv2::reportedLatency (plugin.bundle, plugin.uri, sampleRate);
    REQUIRE (latency > 0);
    const auto played = readWav (output).samples;
    REQUIRE (played.getNumChannels() == plugin.channels);
    REQUIRE (played.getNumSamples() == expected.getNumSamples());

    auto largestDifference = 0.0f;
    for (int channel = 0; channel < plugin.channels; ++channel)
        for (int i = 0; i + latency < played.getNumSamples(); ++i)
            largestDifference =
                std::max (largestDifference,
                          std::abs (played.getSample (channel, i + latency) - expected.getSample (channel, i)));
    CHECK (largestDifference < allowedDifference);
}

// GStreamer names an LV2 element after the plug-in's URI, with every
// character that is neither a letter nor a digit made a dash.
juce::String gstElement (const kv7lv2::Plugin& plugin)
{
    juce::String name;
    for (const auto c : juce::String (plugin.uri))
        name << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "-");
    return name;
}

// GStreamer's environment: only our bundles, and a registry of the test's own
// (GStreamer's lv2 elements are made when the registry is built).
juce::StringArray gstEnvironment (const Workspace& work)
{
    return { "env",
             "LV2_PATH=" + lv2Folder.getFullPathName(),
             "GST_REGISTRY=" + work.file ("gst-registry.bin").getFullPathName() };
}
} // namespace

TEST_CASE ("media: GStreamer plays both pedals as kv7-render renders them, set only through their knobs or a factory "
           "preset",
           "[media][gstreamer]")
{
    SECTION ("a gst-launch-1.0 pipeline that sets only the knobs")
    {
        // The host's bypass, the enabled port, is left as it comes: on.
        for (const auto& plugin : pedals)
        {
            INFO (plugin.what << ", GStreamer's element " << gstElement (plugin));
            const Workspace work;
            const auto c = prepare (work, plugin, knobOptions (mediaKnobs));
            auto command = gstEnvironment (work);
            command.addArray ({ KV7_GST_LAUNCH,
                                "-q",
                                "filesrc",
                                "location=" + c.input,
                                "!",
                                "wavparse",
                                "!",
                                "audioconvert",
                                "!",
                                gstElement (plugin),
                                "sustain=" + juce::String (mediaKnobs.sustain),
                                "tone=" + juce::String (mediaKnobs.tone),
                                "volume=" + juce::String (mediaKnobs.volume),
                                "!",
                                "audioconvert",
                                "!",
                                "wavenc",
                                "!",
                                "filesink",
                                "location=played.wav" });
            const auto played = runProgram (command, work.folder);
            INFO (played.output);
            REQUIRE (played.exitCode == 0);
            checkLateByLatency (plugin, c.expected, work.file ("played.wav"));
        }
    }

    SECTION ("an application that loads a factory preset, or \"Default\" after turning the knobs")
    {
        const std::pair<const char*, juce::StringArray> presets[] = {
            { "Classic Lead", { "--preset", "Classic Lead" } },
            { "Default", {} },
        };
        for (const auto& plugin : pedals)
            for (const auto& [preset, renderOptions] : presets)
            {
                INFO (plugin.what << ", GStreamer's element " << gstElement (plugin) << ", the preset " << preset);
                const Workspace work;
                const auto c = prepare (work, plugin, renderOptions);
                auto command = gstEnvironment (work);
                command.addArray ({ KV7_PYTHON,
                                    KV7_GST_RENDER,
                                    c.input,
                                    "played.wav",
                                    gstElement (plugin),
                                    "sustain=0.05",
                                    "tone=0.05",
                                    "volume=0.05",
                                    "--preset",
                                    preset });
                const auto played = runProgram (command, work.folder);
                INFO (played.output);
                REQUIRE (played.exitCode == 0);
                checkLateByLatency (plugin, c.expected, work.file ("played.wav"));
            }
    }
}

TEST_CASE ("media: ffmpeg's lv2 filter plays both pedals as kv7-render renders them", "[media][ffmpeg]")
{
    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);
        const Workspace work;
        const auto c = prepare (work, plugin, knobOptions (mediaKnobs));

        // The filter graph takes a colon as the end of an option: the URI's
        // are escaped twice, once for the graph and once for the option.
        const auto uri = juce::String (plugin.uri).replace (":", "\\\\:");
        const auto played =
            runProgram ({ "env",
                          "LV2_PATH=" + lv2Folder.getFullPathName(),
                          KV7_FFMPEG,
                          "-nostdin",
                          "-hide_banner",
                          "-loglevel",
                          "error",
                          "-i",
                          c.input,
                          "-af",
                          "lv2=p=" + uri + ":c=sustain=" + juce::String (mediaKnobs.sustain) + "|tone="
                              + juce::String (mediaKnobs.tone) + "|volume=" + juce::String (mediaKnobs.volume),
                          "-c:a",
                          "pcm_f32le",
                          "played.wav" },
                        work.folder);
        INFO (played.output);
        REQUIRE (played.exitCode == 0);
        checkLateByLatency (plugin, c.expected, work.file ("played.wav"));
    }
}
