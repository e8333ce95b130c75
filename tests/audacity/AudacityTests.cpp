// KV-7 Fuzz in Audacity 3.2 (Debian 12's), which users reach the pedal in
// through its LV2 bundle alone: installed in ~/.lv2, checked by Audacity's
// plug-in scan with nothing refused, then applied through Audacity's
// scripting module (mod-script-pipe) to a mono and a stereo file, at knob
// values and at a factory preset, each equal to kv7-render's from the first
// sample on. Audacity keeps the knob values it applies in pluginsettings.cfg;
// version 3.2.4 ignores values given on a scripting command for LV2 effects.
//
// Audacity does not compensate the pedal's latency, and applies LV2 effects in
// blocks of its own size (LV2 buffer size, 8192 unless the user chose another):
// kv7-render renders in those blocks, and the comparison starts at the latency.
//
// Found here, Audacity 3.2.4 as Debian 12 builds it sets SUIL_MODULE_DIR to an
// empty path before it loads any LV2 UI, so suil looks for its X11-in-GTK3
// wrapper at /libsuil_x11_in_gtk3.so and finds none: Audacity then shows its
// own sliders for every plug-in with an X11 UI, this pedal's included, and
// never its editor. What the pedal's editor does with what Audacity sends it
// (port events for the knobs of an instance it does not run) is tested through
// lilv in the contract tests.
#include "BundleHelpers.h"
#include "Controls.h"
#include "audacity/ScriptPipe.h"
#include "lv2/Lv2Host.h"
#include "support/Waiting.h"

#include <catch2/catch.hpp>

using namespace kv7test;

namespace
{
constexpr int audacityBlock = 8192;
const juce::File bundle (KV7_LV2_BUNDLE);

// Audacity's files in the test's own folder, never in the user's home.
struct AudacitySandbox
{
    juce::File folder{ KV7_AUDACITY_WORK_DIR };
    juce::File home = folder.getChildFile ("home");
    juce::File config = home.getChildFile (".config/audacity");
    juce::File projects = folder.getChildFile ("projects");
    juce::File log = folder.getChildFile ("audacity.log");
    juce::ChildProcess process;

    AudacitySandbox()
    {
        folder.deleteRecursively();
        config.createDirectory();
        projects.createDirectory();
        const auto installed = home.getChildFile (".lv2").getChildFile (bundle.getFileName());
        REQUIRE (installed.getParentDirectory().createDirectory());
        REQUIRE (bundle.copyDirectoryTo (installed));
    }

    ~AudacitySandbox() { stop(); }

    // The preferences a user would set: the scripting module on or off
    // (known to Audacity by its file and date, so it asks nothing), no
    // welcome dialog, its temporary projects here, WAV exported as 32-bit
    // float (libsndfile's SF_FORMAT_WAV 0x10000 with SF_FORMAT_FLOAT 6).
    void writePreferences (bool scripting) const
    {
        const juce::File module ("/usr/lib/audacity/modules/mod-script-pipe.so");
        const auto moduleTime = module.getLastModificationTime().formatted ("%Y-%m-%dT%H:%M:%S");
        REQUIRE (config.getChildFile ("audacity.cfg")
                     .replaceWithText ("PrefsVersion=1.1.1r1\n"
                                       "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
                                       "[Directories]\nTempDir="
                                       + projects.getFullPathName() + "\n[Module]\nmod-script-pipe="
                                       + (scripting ? "1" : "0") + "\n[ModulePath]\nmod-script-pipe="
                                       + module.getFullPathName() + "\n[ModuleDateTime]\nmod-script-pipe=" + moduleTime
                                       + "\n[GUI]\nShowSplashScreen=0\n"
                                         "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"));
    }

    // The knob values Audacity applies when a script names no preset, as it
    // keeps them for the pedal (its plug-in ID, base64, as the group name).
    void writeCurrentSettings (const kv7::KnobValues& knobs) const
    {
        const auto id = juce::Base64::toBase64 ("Effect_LV2_Quenmar Pedals_KV-7 Fuzz").replace ("=", "\\=");
        const auto group = "[pluginsettings/base64\\:" + id + "/private/";
        const auto parameters = [] (const kv7::KnobValues& k)
        {
            return "Parameters=Bypass=\"0\" Enabled=\"1\" Free_Wheeling=\"0\" Sustain=\"" + juce::String (k.sustain)
                   + "\" Tone=\"" + juce::String (k.tone) + "\" Volume=\"" + juce::String (k.volume) + "\"\n";
        };
        REQUIRE (config.getChildFile ("pluginsettings.cfg")
                     .replaceWithText ("pluginsettingsversion=1.0\n" + group + "FactoryDefaults]\n"
                                       + parameters (kv7::defaultKnobs) + "Initialized=1\n" + group
                                       + "CurrentSettings]\n" + parameters (knobs)));
    }

    void start()
    {
        ScriptPipe::removeStale();
        REQUIRE (process.start (juce::StringArray{ "env",
                                                   "HOME=" + home.getFullPathName(),
                                                   "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                                   "KV7_LOG=" + log.getFullPathName(),
                                                   "sh",
                                                   "-c",
                                                   "exec \"$0\" > \"$KV7_LOG\" 2>&1",
                                                   KV7_AUDACITY },
                                0));
    }

    // Audacity asks before it closes a changed project; the test's projects
    // are thrown away, and with them what it would recover on its next start.
    void stop()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (-1);
        projects.deleteRecursively();
        projects.createDirectory();
    }

    // Audacity keeps each open project in a file of its own there.
    bool hasOpenedProject() const
    {
        return ! projects.findChildFiles (juce::File::findFiles, false, "*.aup3unsaved").isEmpty();
    }

    // The lines of the pedal's entry in Audacity's plug-in registry.
    juce::StringArray registryEntry() const
    {
        const auto lines = juce::StringArray::fromLines (config.getChildFile ("pluginregistry.cfg").loadFileAsString());
        const auto at = lines.indexOf ("Path=" KV7_LV2_URI);
        if (at < 0)
            return {};
        juce::StringArray entry;
        for (auto i = at; i < lines.size() && ! lines[i].startsWith ("["); ++i)
            entry.add (lines[i]);
        return entry;
    }
};

} // namespace

TEST_CASE ("Audacity 3.2 finds the LV2 pedal and applies it as kv7-render renders, mono and stereo, at knob values "
           "and at a factory preset",
           "[audacity]")
{
    AudacitySandbox audacity;
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };
    const juce::String preset ("Dark Doom");

    const auto version = runProgram ({ "dpkg-query", "-W", "-f=${Version}", "audacity" }, audacity.folder).output;
    if (! version.startsWith ("3.2."))
    {
        WARN ("this test drives Audacity 3.2 (Debian 12's), whose preferences and scripting it knows; this is "
              "Audacity "
              << version);
        return;
    }

    // The first start checks every new plug-in, each in a child Audacity of
    // its own. Those load the scripting module too and would answer the
    // test's commands, so it stays off until the check is over: Audacity
    // opens its first (empty) project after it.
    audacity.writePreferences (false);
    audacity.writeCurrentSettings (knobs);
    audacity.start();
    REQUIRE (waitUntil ([&] { return audacity.hasOpenedProject() || ! audacity.process.isRunning(); }));
    INFO ("Audacity printed:\n" << audacity.log.loadFileAsString().getLastCharacters (4000));
    REQUIRE (audacity.process.isRunning());
    const auto entry = audacity.registryEntry();
    INFO ("Audacity's registry entry for the pedal:\n" << entry.joinIntoString ("\n"));
    CHECK (entry.contains ("Valid=1"));
    CHECK (entry.contains ("Enabled=1"));
    audacity.stop();

    // The files, as a user's takes.
    const auto riffs = demoRiffs (audacity.folder);
    const std::pair<juce::String, const juce::AudioBuffer<float>*> takes[] = { { "mono.wav", &riffs.mono },
                                                                               { "stereo.wav", &riffs.stereo } };
    for (const auto& [name, audio] : takes)
        writeWav (audacity.folder.getChildFile (name), *audio);

    // Commands are taken once Audacity has opened its first project.
    audacity.writePreferences (true);
    audacity.start();
    REQUIRE (waitUntil ([&] { return audacity.hasOpenedProject() || ! audacity.process.isRunning(); }));
    ScriptPipe script;
    INFO ("Audacity printed:\n" << audacity.log.loadFileAsString().getLastCharacters (4000));
    REQUIRE (script.connect ([&] { return audacity.process.isRunning(); }));

    const std::pair<juce::String, juce::String> applications[] = {
        { "knobs", "Kv-7Fuzz:" },
        { "preset", "Kv-7Fuzz: Use_Preset=\"Factory Preset:" + preset + "\"" },
    };
    for (const auto& [what, effect] : applications)
        for (const auto& [name, audio] : takes)
        {
            const auto applied = audacity.folder.getChildFile (what + "-" + name);
            for (const auto& command :
                 { "Import2: Filename=\"" + audacity.folder.getChildFile (name).getFullPathName() + "\"",
                   juce::String ("SelectAll:"),
                   effect,
                   "Export2: Filename=\"" + applied.getFullPathName()
                       + "\" NumChannels=" + juce::String (audio->getNumChannels()),
                   juce::String ("RemoveTracks:") })
            {
                INFO ("the command " << command);
                const auto answer = script.command (command);
                INFO ("Audacity answered:\n" << answer);
                REQUIRE (answer.contains ("BatchCommand finished: OK"));
            }
        }
    audacity.stop();

    const auto latency = kv7lv2::reportedLatency (bundle.getFullPathName().toStdString(), KV7_LV2_URI, 48000.0);
    REQUIRE (latency > 0);
    const std::pair<juce::String, juce::StringArray> expectations[] = {
        { "knobs", knobOptions (knobs) },
        { "preset", { "--preset", preset } },
    };
    for (const auto& [what, options] : expectations)
        for (const auto& [name, audio] : takes)
        {
            INFO ("the " << what << " applied to " << name << ", compared from Audacity's sample " << latency);
            auto renderOptions = options;
            renderOptions.addArray ({ "--block", juce::String (audacityBlock) });
            const auto expected = renderedBy (audacity.folder, name, renderOptions);
            const auto fromAudacity = readWav (audacity.folder.getChildFile (what + "-" + name)).samples;
            REQUIRE (fromAudacity.getNumSamples() == expected.getNumSamples());
            CHECK (fromAudacity.getMagnitude (0, fromAudacity.getNumSamples()) > 0.1f);
            CHECK (identical (expected, fromAudacity, latency, expected.getNumSamples() - latency));
        }
}
