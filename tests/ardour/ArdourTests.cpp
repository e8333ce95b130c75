// KV-7 Fuzz in Ardour, run headless through its Lua interpreter: each built
// bundle (VST3 and LV2, and the mono LV2) found and inserted as Ardour does
// it, the demo riff bounced through it on a mono and on a stereo track (the
// mono LV2 on a mono track), compared sample for sample with kv7-render's
// rendering, and the saved session opened again;
// then each factory preset as Ardour lists and loads it, bounced and compared
// the same way.
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "Kv7Host.h"
#include "Render.h"

#include <catch2/catch.hpp>

#include <map>

using namespace kv7test;

namespace
{
struct Setting
{
    const char* sustain;
    const char* tone;
    const char* volume;
};

// The pedal as it comes, a mono DI pushed hard and dark, and low and bright.
constexpr Setting settings[] = {
    { "0.5", "0.5", "0.7" },
    { "0.8", "0.3", "0.6" },
    { "0.2", "0.85", "0.8" },
};

// Sustain as Ardour's automation sets it for a whole bounce, and as the knob
// under the automation stands (session.lua sets it to one minus the
// automated value).
constexpr const char* automatedSustain = "0.8";
constexpr const char* knobUnderAutomation = "0.2";

// Ardour bounces in blocks of this many samples, then the latency it
// compensates as a block of its own, as kv7-render does. The pedal's last bits
// depend on where blocks end (JUCE's oversampler flushes filter memories under
// 1e-8 to zero at the end of every block), so kv7-render uses the same blocks.
constexpr int ardourBounceBlock = 8192;

// The riff as Ardour plays it through a pedal inserted at its defaults and
// then turned to the knobs: the pedal plays its defaults first, then its
// smoothing glides to the knobs and settles a few hundred units in the last
// place short of them, where a fresh pedal (kv7-render's) starts at them
// exactly (up to about -86 dBFS of difference). Rendered as kv7-render renders,
// in Ardour's blocks, with the turn and the glide in the silence before.
juce::AudioBuffer<float> renderAsTurned (const juce::AudioBuffer<float>& input, const kv7::KnobValues& knobs)
{
    constexpr double sampleRate = 48000.0;
    juce::String error;
    auto pedal = kv7render::loadPedal (kv7test::builtBundle(),
                                       sampleRate,
                                       input.getNumChannels(),
                                       ardourBounceBlock,
                                       kv7::Setting{},
                                       error);
    INFO (error);
    REQUIRE (pedal != nullptr);
    REQUIRE (kv7render::setKnobs (*pedal, { knobs, false }).isEmpty());

    juce::AudioBuffer<float> silence (input.getNumChannels(), static_cast<int> (sampleRate));
    silence.clear();
    kv7render::runThrough (*pedal, silence, ardourBounceBlock, false);
    return kv7render::runThrough (*pedal, input, ardourBounceBlock, true);
}

// Ardour keeps its configuration, plug-in cache and plug-in folder in the
// test's own folder, never in the user's home.
struct ArdourSandbox
{
    juce::File folder;
    juce::StringArray environment;

    juce::String format;

    ArdourSandbox (const juce::File& root, const juce::String& pluginFormat) : folder (root), format (pluginFormat)
    {
        folder.deleteRecursively();
        const auto home = folder.getChildFile ("home");
        pluginFolder().createDirectory();
        environment = { "env",
                        "HOME=" + home.getFullPathName(),
                        "XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName(),
                        "XDG_CACHE_HOME=" + home.getChildFile ("cache").getFullPathName(),
                        "LV2_PATH=" + home.getChildFile (".lv2").getFullPathName(),
                        "KV7_FORMAT=" + format };
    }

    juce::File pluginFolder() const { return folder.getChildFile (format == "LV2" ? "home/.lv2" : "home/.vst3"); }

    Run run (juce::StringArray extraEnvironment, const juce::StringArray& command) const
    {
        auto full = environment;
        full.addArray (extraEnvironment);
        full.addArray (command);
        return runProgram (full, folder);
    }

    // One step of session.lua; its report lines, split into words.
    std::vector<juce::StringArray> step (const juce::String& name, const juce::StringArray& data) const
    {
        auto variables = data;
        variables.add ("KV7_STEP=" + name);
        variables.add ("KV7_SESSION_DIR=" + folder.getChildFile ("session").getFullPathName());
        const auto result = run (variables, { KV7_ARDOUR_LUA, KV7_ARDOUR_SESSION_SCRIPT });
        lastOutput = result.output;
        INFO ("step " << name << " printed:\n" << result.output);
        REQUIRE (result.exitCode == 0);
        REQUIRE_FALSE (result.output.contains ("Error:"));

        // The step must run to its end. Debian 13's Ardour 8 may then fail
        // in its own exit: its luasession cancels Ardour's threads (PBD's
        // pthread_cancel_all) while its MIDNAM loader may still be parsing
        // Ardour's patch files, the loader catches the cancellation's
        // unwinding, and glibc ends the process with "FATAL: exception not
        // rethrown", yet with status 0. That is Ardour's, after the pedal has
        // gone, and is reported; anything FATAL before fails the step.
        const auto done = result.output.indexOf ("kv7 done");
        REQUIRE (done >= 0);
        REQUIRE_FALSE (result.output.substring (0, done).contains ("FATAL"));
        if (result.output.substring (done).contains ("FATAL"))
            WARN ("Ardour failed in its own exit, after the step " << name << " ended");

        // Ardour's own messages do not always end their line, so a report may
        // follow one on the same line; the callers take only the reports they
        // know.
        std::vector<juce::StringArray> reports;
        for (const auto& line : juce::StringArray::fromLines (result.output))
            if (const auto at = line.indexOf ("kv7 "); at >= 0)
                reports.push_back (juce::StringArray::fromTokens (line.substring (at + 4), " ", ""));
        return reports;
    }

    // What the last step printed, for a failure's message.
    mutable juce::String lastOutput;
};

// The audio of a track's region, one file a channel as Ardour keeps it.
juce::AudioBuffer<float> readChannels (const juce::StringArray& paths)
{
    juce::AudioBuffer<float> audio;
    for (int c = 0; c < paths.size(); ++c)
    {
        const auto file = readWav (juce::File (paths[c]));
        REQUIRE (file.samples.getNumChannels() == 1);
        audio.setSize (paths.size(), file.samples.getNumSamples(), true);
        audio.copyFrom (c, 0, file.samples, 0, 0, file.samples.getNumSamples());
    }
    return audio;
}

// The first sample where two renders differ and the largest difference, as a
// line for a failure message; empty when they are identical.
juce::String difference (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
        return "shapes differ: " + juce::String (expected.getNumChannels()) + "x"
               + juce::String (expected.getNumSamples()) + " expected, " + juce::String (actual.getNumChannels()) + "x"
               + juce::String (actual.getNumSamples()) + " from Ardour";

    int first = -1, count = 0;
    float largest = 0.0f;
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const auto delta = std::abs (expected.getSample (c, i) - actual.getSample (c, i));
            if (delta > 0.0f || std::isnan (delta))
            {
                first = first < 0 ? i : juce::jmin (first, i);
                largest = juce::jmax (largest, delta);
                ++count;
            }
        }

    if (count == 0)
        return {};
    return juce::String (count) + " samples differ, the first at " + juce::String (first) + ", by up to "
           + juce::String (largest);
}

// The audio from its second second on (the session runs at 48 kHz).
juce::AudioBuffer<float> fromSecondOn (const juce::AudioBuffer<float>& audio)
{
    constexpr int oneSecond = 48000;
    juce::AudioBuffer<float> rest (audio.getNumChannels(), audio.getNumSamples() - oneSecond);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        rest.copyFrom (c, 0, audio, c, oneSecond, rest.getNumSamples());
    return rest;
}

void bounceInArdour (const juce::String& format)
{
    const ArdourSandbox ardour (juce::File (KV7_ARDOUR_WORK_DIR).getChildFile (format), format);
    const auto& folder = ardour.folder;

    const auto bundle = format == "LV2" ? juce::File (KV7_LV2_BUNDLE) : kv7test::builtBundle();
    const auto installed = ardour.pluginFolder().getChildFile (bundle.getFileName());
    // Ardour requires the shared object to be executable, and takes a cache
    // entry no newer than the bundle as stale: cp -a keeps mode and times.
    REQUIRE (runProgram ({ "cp", "-a", bundle.getFullPathName(), installed.getFullPathName() }, folder).exitCode == 0);
    if (format == "LV2")
    {
        const juce::File monoBundle (KV7_MONO_LV2_BUNDLE);
        const auto monoInstalled = ardour.pluginFolder().getChildFile (monoBundle.getFileName());
        REQUIRE (
            runProgram ({ "cp", "-a", monoBundle.getFullPathName(), monoInstalled.getFullPathName() }, folder).exitCode
            == 0);
    }

    // Ardour finds LV2 plug-ins on LV2_PATH as it starts. Ardour 7's Lua has
    // no VST3 rescan: its scanner indexes the bundle into the cache the
    // session then reads.
    if (format == "VST3")
    {
        const auto scan = ardour.run (
            { "LD_LIBRARY_PATH=" + juce::File (KV7_ARDOUR_VST3_SCANNER).getParentDirectory().getFullPathName() },
            { KV7_ARDOUR_VST3_SCANNER, "-f", installed.getFullPathName() });
        INFO (scan.output);
        REQUIRE (scan.exitCode == 0);
    }

    // The riff on the mono tracks, the stereo pair on the stereo one. The
    // pedal plays on a mono and on a stereo track; in LV2, whose plug-ins
    // have fixed ports, the mono pedal also plays on a mono track.
    struct Track
    {
        const char* name;
        const char* pedal;
    };
    std::vector<Track> tracks{ { "Mono", "KV-7 Fuzz" }, { "Stereo", "KV-7 Fuzz" } };
    if (format == "LV2")
        tracks.push_back ({ "MonoPedal", "KV-7 Fuzz Mono" });

    const auto riffs = demoRiffs (folder);
    const auto length = riffs.mono.getNumSamples();
    std::map<juce::String, juce::AudioBuffer<float>> dry;
    juce::StringArray trackList;
    for (const auto& track : tracks)
    {
        const auto& audio = juce::String (track.name) == "Stereo" ? riffs.stereo : riffs.mono;
        dry[track.name] = audio;
        trackList.add (juce::String (track.name) + "," + juce::String (audio.getNumChannels()) + "," + track.pedal);
    }

    // The session, its regions filled with the riff.
    const auto trackVariable = "KV7_TRACKS=" + trackList.joinIntoString (";");
    std::map<juce::String, juce::StringArray> files;
    for (const auto& report : ardour.step ("create", { "KV7_LENGTH=" + juce::String (length), trackVariable }))
        if (report[0] == "dry")
            files[report[0] + " " + report[1]].set (report[2].getIntValue(), report[3]);

    for (const auto& [track, audio] : dry)
    {
        const auto& paths = files["dry " + track];
        REQUIRE (paths.size() == audio.getNumChannels());
        for (int c = 0; c < paths.size(); ++c)
        {
            juce::AudioBuffer<float> channel (1, length);
            channel.copyFrom (0, 0, audio, c, 0, length);
            writeWav (juce::File (paths[c]), channel);
        }
    }

    // Ardour's renders at every setting, and kv7-render's for the same.
    juce::StringArray settingList;
    for (const auto& s : settings)
        settingList.add (juce::String (s.sustain) + "," + s.tone + "," + s.volume);

    std::map<juce::String, int> latency;
    for (const auto& report : ardour.step ("render",
                                           { trackVariable,
                                             "KV7_LENGTH=" + juce::String (length),
                                             "KV7_SETTINGS=" + settingList.joinIntoString (";"),
                                             juce::String ("KV7_AUTOMATED_SUSTAIN=") + automatedSustain }))
    {
        if (report[0] == "latency")
            latency[report[1]] = report[2].getIntValue();
        else if (report[0].startsWith ("wet") || report[0] == "automated")
            files[report[0] + " " + report[1]].set (report[2].getIntValue(), report[3]);
    }

    for (const auto& [track, audio] : dry)
    {
        INFO (track << " track, plug-in latency Ardour reports: " << latency[track]);
        CHECK (latency[track] > 0);

        const auto renderExpected = [&, dryAudio = &audio] (const Setting& s)
        {
            return renderAsTurned (*dryAudio,
                                   { juce::String (s.sustain).getFloatValue(),
                                     juce::String (s.tone).getFloatValue(),
                                     juce::String (s.volume).getFloatValue() });
        };

        for (size_t i = 0; i < std::size (settings); ++i)
        {
            const auto& s = settings[i];
            INFO ("Sustain " << s.sustain << ", Tone " << s.tone << ", Volume " << s.volume);
            const auto fromArdour = readChannels (files["wet" + juce::String (i + 1) + " " + track]);

            CHECK (peak (fromArdour) > 0.1f);
            CHECK (difference (renderExpected (s), fromArdour) == juce::String());
        }

        // With Sustain automated, the bounce is the pedal at the automated
        // value, not at its knob's. The pedal's smoothing comes from the
        // knob's value, so the comparison starts a second in, long after it
        // has settled; rising from the knob or from the default, it settles
        // at the same value.
        INFO ("Sustain automated to " << automatedSustain << ", its knob at " << knobUnderAutomation);
        const auto automated = fromSecondOn (readChannels (files["automated " + track]));
        CHECK (difference (fromSecondOn (renderExpected ({ automatedSustain, "0.5", "0.7" })), automated)
               == juce::String());
        CHECK (difference (fromSecondOn (renderExpected ({ knobUnderAutomation, "0.5", "0.7" })), automated)
               != juce::String());
    }

    // The last settings, the footswitch down and the processor switched off
    // (the host's bypass) were saved; a fresh load brings them all back. The
    // soak runs reopen it many times (KV7_ARDOUR_REOPENS, scripts/soak-tests.sh).
    const auto reopens =
        juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("KV7_ARDOUR_REOPENS", "1").getIntValue());
    for (int reopen = 1; reopen <= reopens; ++reopen)
    {
        std::map<juce::String, juce::String> restored;
        for (const auto& report : ardour.step ("reopen", { trackVariable }))
        {
            if (report[0] == "value")
                restored[report[1] + " " + report[2]] = report[3];
            else if (report[0] == "active")
                restored[report[1] + " active"] = report[2];
        }

        INFO ("Ardour's reopen step " << reopen << " of " << reopens << " printed:\n" << ardour.lastOutput);
        for (const auto& [track, audio] : dry)
        {
            INFO (track);
            CHECK (restored[track + " Sustain"].getFloatValue() == Approx (0.2f));
            CHECK (restored[track + " Tone"].getFloatValue() == Approx (0.85f));
            CHECK (restored[track + " Volume"].getFloatValue() == Approx (0.8f));
            CHECK (restored[track + " Bypass"].getFloatValue() == Approx (1.0f));
            CHECK (restored[track + " active"] == "0");
        }
    }

    // The factory presets as Ardour lists them, each loaded as its preset
    // menu loads one into a fresh pedal, bounced on the stereo track. The
    // VST3 presets go where Ardour looks for a user's: ~/.vst3/presets/.
    if (format == "VST3")
        REQUIRE (runProgram (
                     { "cp", "-a", KV7_VST3_PRESETS, ardour.pluginFolder().getChildFile ("presets").getFullPathName() },
                     folder)
                     .exitCode
                 == 0);
    juce::StringArray names;
    for (const auto& preset : kv7::factoryPresets)
        names.add (juce::String (preset.name.data(), preset.name.size()));

    juce::StringArray listed;
    for (const auto& report : ardour.step (
             "presets",
             { trackVariable, "KV7_LENGTH=" + juce::String (length), "KV7_PRESETS=" + names.joinIntoString (";") }))
    {
        if (report[0] == "listed")
            listed.add (juce::StringArray (report.begin() + 1, report.size() - 1).joinIntoString (" "));
        else if (report[0].startsWith ("preset"))
            files[report[0] + " " + report[1]].set (report[2].getIntValue(), report[3]);
    }

    INFO ("Ardour lists the presets " << listed.joinIntoString (", "));
    for (int i = 0; i < names.size(); ++i)
    {
        INFO ("the preset " << names[i]);
        CHECK (listed.contains (names[i]));

        const auto fromArdour = readChannels (files["preset" + juce::String (i + 1) + " Stereo"]);
        CHECK (peak (fromArdour) > 0.1f);
        CHECK (difference (renderAsTurned (riffs.stereo, kv7::factoryPresets[(size_t) i].knobs), fromArdour)
               == juce::String());
    }
}
} // namespace

TEST_CASE ("Ardour bounces the riff through the VST3 as kv7-render renders it, mono and stereo, and reopens it",
           "[ardour]")
{
    bounceInArdour ("VST3");
}

TEST_CASE ("Ardour bounces the riff through the LV2, and through the mono LV2 on a mono track, as kv7-render renders "
           "it, mono and stereo, and reopens it",
           "[ardour]")
{
    bounceInArdour ("LV2");
}
