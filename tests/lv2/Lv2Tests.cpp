// The built LV2 bundles, the stereo pedal's and the mono pedal's: their
// descriptions checked by Debian's LV2 tools and read as hosts read them, and
// the pedals run by a lilv host as LV2 hosts run them (without their UI,
// which is optional), compared sample for sample with kv7-render, which runs
// the VST3 (in its mono layout for a mono file).
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "lv2/Lv2Description.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Plugins.h"
#include "lv2/Lv2Render.h"

#include <catch2/catch.hpp>
#include <juce_graphics/juce_graphics.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <map>
#include <regex>
#include <set>

// Port values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;
using kv7lv2::monoPedal;
using kv7lv2::render;
using kv7lv2::runBlocks;
using kv7lv2::stereoPedal;

namespace
{
// Copies taken during static initialization. The header's inline objects are defined earlier in
// this translation unit, so they are initialized before this array reads them.
const kv7lv2::Plugin pedals[] = { stereoPedal, monoPedal };
// Both bundles lie in one folder, where hosts search for them.
const juce::File lv2Folder = juce::File (KV7_LV2_BUNDLE).getParentDirectory();

// The address in debian/control's Maintainer field ("Name <address>").
std::string maintainerAddress()
{
    const auto control = juce::File (KV7_FIXTURES_DIR).getSiblingFile ("../debian/control").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (control))
        if (line.startsWith ("Maintainer:"))
            return line.fromFirstOccurrenceOf ("<", false, false)
                .upToFirstOccurrenceOf (">", false, false)
                .toStdString();
    return "(debian/control names no Maintainer)";
}

// The lilv host's blocks, as kv7-render's default blocks.
constexpr uint32_t hostBlock = kv7lv2::renderBlock;
constexpr double sampleRate = kv7lv2::renderSampleRate;

// Loads a fresh instance. A bundle or plug-in that cannot be loaded throws std::runtime_error,
// which Catch reports as a failure of the running test.
kv7lv2::Lv2Pedal
    loadPedal (const kv7lv2::Plugin& plugin, uint32_t maxBlock = hostBlock, const kv7lv2::HostOffer& offer = {})
{
    // Lv2Pedal can be neither copied nor moved, so the object has to be built directly in the
    // return statement. Naming it in a local variable first would not compile.
    return kv7lv2::Lv2Pedal (plugin.bundle, plugin.uri, sampleRate, maxBlock, offer);
}

// The id that serves as a control port's symbol is also the tail of the parameter's URI, joined by
// a colon. The same URI is the key under which patchSetsReceived reports the parameter.
std::string parameterUri (const kv7lv2::Plugin& plugin, const char* id) { return plugin.uri + ":" + id; }

// Sets the knobs through the control ports or through patch:Set messages.
void setKnobs (kv7lv2::Lv2Pedal& pedal, const kv7lv2::Plugin& plugin, const kv7::KnobValues& knobs, bool throughPorts)
{
    const std::pair<const char*, float> values[] = { { "sustain", knobs.sustain },
                                                     { "tone", knobs.tone },
                                                     { "volume", knobs.volume } };
    for (const auto& [id, value] : values)
    {
        if (throughPorts)
            pedal.setControl (id, value);
        else
            pedal.sendPatchSet (parameterUri (plugin, id), value);
    }
}

// Gives a value's bytes in the machine's own order, as many as its type has: 8 for an int64_t, 4
// for an int32_t. The caller picks the type to set the size the pedal sees.
template <typename Int>
std::vector<char> bytesOf (Int value)
{
    std::vector<char> bytes (sizeof (value));
    std::memcpy (bytes.data(), &value, sizeof (value));
    return bytes;
}

// The demo's riffs, also written as mono.wav and stereo.wav for kv7-render.
Riffs writeRiffs (const Workspace& work)
{
    // The lilv host plays the samples from memory while kv7-render reads them from the files, so
    // both must hold the same audio for the comparisons to mean anything.
    auto riffs = demoRiffs (work.folder);
    writeWav (work.file ("mono.wav"), riffs.mono);
    writeWav (work.file ("stereo.wav"), riffs.stereo);
    return riffs;
}

// The riff a pedal plays: the mono pedal, the mono riff.
const char* riffFile (const kv7lv2::Plugin& plugin) { return plugin.channels == 1 ? "mono.wav" : "stereo.wav"; }
// Returns a reference into riffs, which must outlive it. The choice has to agree with riffFile, or
// the pedal and kv7-render would play different riffs.
const juce::AudioBuffer<float>& riffFor (const Riffs& riffs, const kv7lv2::Plugin& plugin)
{
    return plugin.channels == 1 ? riffs.mono : riffs.stereo;
}

juce::AudioBuffer<float> leftOf (const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> left (1, audio.getNumSamples());
    left.copyFrom (0, 0, audio, 0, 0, audio.getNumSamples());
    return left;
}

// Makes two states comparable, as StateValue has no comparison of its own. The map iterates in key
// order, so equal contents give equal text. Terminating zeros are part of the text; the flags are
// left out.
std::string stateText (const kv7lv2::State& state)
{
    std::string text;
    for (const auto& [key, value] : state)
        text += key + " " + value.type + " " + std::string (value.bytes.begin(), value.bytes.end()) + "\n";
    return text;
}
} // namespace

TEST_CASE ("lv2: Debian's LV2 tools find both bundles, validate their descriptions and list the pedals' controls",
           "[lv2]")
{
    const auto lv2Path = "LV2_PATH=" + lv2Folder.getFullPathName();
    const auto listed = runProgram ({ "env", lv2Path, KV7_LV2LS }, lv2Folder);
    CHECK (listed.output.trim() == juce::String (stereoPedal.uri + "\n" + monoPedal.uri));

    const std::pair<kv7lv2::Plugin, const char*> names[] = { { stereoPedal, "KV-7 Fuzz" },
                                                             { monoPedal, "KV-7 Fuzz Mono" } };
    for (const auto& [plugin, name] : names)
    {
        INFO (plugin.what);
        // lv2_validate splits file names at spaces, and the bundle's folder has one.
        const Workspace work;
        for (const auto& ttl : juce::File (plugin.bundle).findChildFiles (juce::File::findFiles, false, "*.ttl"))
            REQUIRE (ttl.copyFileTo (work.folder.getChildFile (ttl.getFileName())));
        // The modgui's terms, which Debian's LV2 specifications lack.
        REQUIRE (juce::File (KV7_MODGUI_VOCABULARY).copyFileTo (work.folder.getChildFile ("modgui-vocabulary.ttl")));
        juce::StringArray validate{ KV7_LV2_VALIDATE };
        for (const auto& ttl : work.folder.findChildFiles (juce::File::findFiles, false, "*.ttl"))
            validate.add (ttl.getFullPathName());
        const auto validation = runProgram (validate, work.folder);
        INFO (validation.output);
        CHECK (validation.exitCode == 0);
        CHECK (validation.output.contains ("Found 0 errors"));

        // With the system's specifications, where lilv learns the plug-in classes.
        const auto info =
            runProgram ({ "env", lv2Path + ":" + kv7lv2::specificationsFolder, KV7_LV2INFO, plugin.uri }, work.folder);
        INFO (info.output);
        REQUIRE (info.exitCode == 0);
        CHECK (info.output.contains (juce::String ("Name:              ") + name + "\n"));
        CHECK (info.output.contains ("Class:             Distortion Plugin"));
        CHECK (info.output.contains ("Has latency:       yes"));
        for (const auto* symbol : { "sustain", "tone", "volume", "bypass", "enabled" })
            CHECK (info.output.contains (juce::String ("Symbol:      ") + symbol + "\n"));
    }
}

TEST_CASE ("lv2: hosts list both pedals as distortion plug-ins by Quenmar Pedals under the AGPL, with their "
           "channels, controls, latency and presets",
           "[lv2]")
{
    // A change made for the validator's sake once filed the pedal under
    // another category: this is what lilv, on which Ardour, jalv and the
    // pedalboard hosts build, hands them to show.
    const std::pair<kv7lv2::Plugin, const char*> names[] = { { stereoPedal, "KV-7 Fuzz" },
                                                             { monoPedal, "KV-7 Fuzz Mono" } };
    for (const auto& [plugin, name] : names)
    {
        INFO (plugin.what);
        const auto shown = kv7lv2::describe (lv2Folder.getFullPathName().toStdString(), plugin.uri);
        CHECK (shown.classLabel == "Distortion Plugin");
        CHECK (shown.name == name);
        CHECK (shown.author == "Quenmar Pedals");
        // Where users write to the maker: the package's own Maintainer.
        CHECK (shown.authorEmail == "mailto:" + maintainerAddress());
        CHECK (shown.authorHomepage == "https://quenmar-pedals.com/");
        CHECK (shown.shortDescription == "Guitar fuzz pedal with Sustain, Tone and Volume knobs");
        CHECK (shown.isLive);
        CHECK (shown.licences == std::vector<std::string>{ "http://spdx.org/licenses/AGPL-3.0-or-later" });
        CHECK (shown.audioInputs == plugin.channels);
        CHECK (shown.audioOutputs == plugin.channels);

        std::vector<std::string> controls;
        for (const auto& c : shown.controls)
        {
            juce::String line;
            line << c.symbol << " \"" << c.label << "\" " << c.minimum << " to " << c.maximum << ", default "
                 << c.defaultValue << (c.toggle ? ", toggle" : "") << (c.integer ? ", integer" : "");
            controls.push_back (line.toStdString());
        }
        const std::vector<std::string> expected{
            "freeWheeling \"Free Wheeling\" 0 to 1, default 0, toggle", // the host's, as JUCE declares it
            // The host's own bypass, an integer as the LV2 core types it: a
            // toggle starts off in GStreamer, whatever its default.
            "enabled \"Enabled\" 0 to 1, default 1, integer",
            "sustain \"Sustain\" 0 to 1, default 0.5",
            "tone \"Tone\" 0 to 1, default 0.5",
            "volume \"Volume\" 0 to 1, default 0.7",
            "bypass \"Bypass\" 0 to 1, default 0, toggle", // the footswitch
        };
        CHECK (controls == expected);
        CHECK (shown.latencyPort == "latency");
        // JUCE's own preset for the plug-in's one program, and the factory presets.
        std::vector<std::string> presets{ "Default" };
        for (const auto& preset : kv7::factoryPresets)
            presets.emplace_back (preset.name);
        std::sort (presets.begin(), presets.end());
        CHECK (shown.presets == presets);
    }
}

TEST_CASE ("lv2: both bundles carry the face mod-ui shows on a pedalboard: its files, brand and label, every knob "
           "bound to a control of the pedal, every picture it names",
           "[lv2]")
{
    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);
        const juce::File bundle (plugin.bundle);
        const auto shown = kv7lv2::describe (lv2Folder.getFullPathName().toStdString(), plugin.uri);
        const auto& gui = shown.modgui;

        // mod-ui ignores the whole face unless its resources folder is there,
        // and shows its generic face unless the template is.
        const juce::File resources (gui.resourcesDirectory);
        CHECK (resources == bundle.getChildFile ("modgui"));
        CHECK (resources.isDirectory());
        for (const auto& file : { gui.iconTemplate, gui.stylesheet, gui.screenshot, gui.thumbnail })
            CHECK (juce::File (file).existsAsFile());
        CHECK (gui.brand == "Quenmar Pedals");
        CHECK (gui.label == shown.name);
        CHECK (gui.portSymbols == std::vector<std::string>{ "sustain", "tone", "volume" });

        // A knob bound to a symbol the pedal lacks, or a picture that is not
        // there, is a dead knob in mod-ui.
        std::set<std::string> controls;
        for (const auto& control : shown.controls)
            controls.insert (control.symbol);
        const auto html = juce::File (gui.iconTemplate).loadFileAsString().toStdString();
        const std::regex boundTo ("mod-port-symbol=\"([^\"{]+)\"");
        std::set<std::string> bound;
        for (std::sregex_iterator i (html.begin(), html.end(), boundTo), end; i != end; ++i)
            bound.insert ((*i)[1]);
        CHECK (bound == std::set<std::string> (gui.portSymbols.begin(), gui.portSymbols.end()));
        for (const auto& symbol : bound)
            CHECK (controls.count (symbol) == 1);

        const auto css = juce::File (gui.stylesheet).loadFileAsString().toStdString();
        const std::regex resource ("url\\(/resources/([^{)]+)\\{\\{\\{ns\\}\\}\\}\\)");
        std::map<std::string, juce::Image> pictures;
        for (std::sregex_iterator i (css.begin(), css.end(), resource), end; i != end; ++i)
            pictures[(*i)[1]] = juce::ImageFileFormat::loadFrom (resources.getChildFile ((*i)[1].str()));
        CHECK (pictures.size() == 4);
        for (const auto& [name, picture] : pictures)
        {
            INFO (name);
            CHECK (picture.isValid());
        }

        // The panel is the face's size; the knob a strip of square frames.
        const auto& panel = pictures["panel.png"];
        CHECK (css.find ("width: " + std::to_string (panel.getWidth())
                         + "px; height: " + std::to_string (panel.getHeight()) + "px;")
               != std::string::npos);
        const auto& knob = pictures["knob.png"];
        CHECK (knob.getWidth() % knob.getHeight() == 0);
        CHECK (knob.getWidth() / knob.getHeight() > 30);
    }
}

TEST_CASE ("lv2: both pedals sound as kv7-render's, set through their control ports or through patch:Set", "[lv2]")
{
    const Workspace work;
    const auto riffs = writeRiffs (work);

    const kv7::KnobValues settings[] = { { 0.5f, 0.5f, 0.7f }, { 0.8f, 0.3f, 0.6f }, { 0.2f, 0.85f, 0.8f } };
    for (const auto& knobs : settings)
    {
        const auto expectedStereo = renderedBy (work.folder, "stereo.wav", knobOptions (knobs));
        // The VST3 in its mono layout.
        const auto expectedMono = renderedBy (work.folder, "mono.wav", knobOptions (knobs));

        for (const bool throughPorts : { true, false })
        {
            INFO ("Sustain " << knobs.sustain << ", Tone " << knobs.tone << ", Volume " << knobs.volume
                             << ", set through " << (throughPorts ? "control ports" : "patch:Set"));
            auto stereo = loadPedal (stereoPedal);
            setKnobs (stereo, stereoPedal, knobs, throughPorts);
            CHECK (identical (expectedStereo, render (stereo, riffs.stereo)));

            // A mono track feeds the stereo pedal the riff on both inputs:
            // either output is the pedal in mono.
            auto stereoOnMono = loadPedal (stereoPedal);
            setKnobs (stereoOnMono, stereoPedal, knobs, throughPorts);
            CHECK (identical (expectedMono, leftOf (render (stereoOnMono, riffs.mono))));

            auto mono = loadPedal (monoPedal);
            setKnobs (mono, monoPedal, knobs, throughPorts);
            CHECK (identical (expectedMono, render (mono, riffs.mono, 1)));
        }
    }
}

TEST_CASE ("lv2: each factory preset, and JUCE's \"Default\", applied as hosts apply LV2 presets, sets the knobs "
           "and sounds as kv7-render's",
           "[lv2]")
{
    const Workspace work;
    const auto riffs = writeRiffs (work);

    // "Default" is JUCE's preset for the pedal's one program: it resets the
    // knobs to the pedal's defaults, as kv7-render plays with no options.
    std::vector<std::pair<std::string, kv7::KnobValues>> presets{ { "Default", kv7::defaultKnobs } };
    for (const auto& preset : kv7::factoryPresets)
        presets.emplace_back (preset.name, preset.knobs);

    for (const auto& plugin : pedals)
        for (const auto& [name, knobs] : presets)
        {
            INFO (plugin.what << ", the preset " << name);
            const auto expected =
                renderedBy (work.folder,
                            riffFile (plugin),
                            name != "Default" ? juce::StringArray{ "--preset", name } : juce::StringArray{});

            // Every control elsewhere first, as a host that applies the
            // preset's port values leaves a control the preset lacks.
            auto pedal = loadPedal (plugin);
            for (const auto* symbol : { "sustain", "tone", "volume" })
                pedal.setControl (symbol, 0.05f);
            pedal.setControl ("bypass", 1.0f); // the preset brings the footswitch up
            pedal.applyPreset (name);
            CHECK (pedal.control ("sustain") == knobs.sustain);
            CHECK (pedal.control ("tone") == knobs.tone);
            CHECK (pedal.control ("volume") == knobs.volume);
            CHECK (pedal.control ("bypass") == 0.0f);
            CHECK (identical (expected, render (pedal, riffFor (riffs, plugin), plugin.channels)));
        }
}

TEST_CASE ("lv2: a run longer than the announced maximum sounds as runs of the maximum", "[lv2]")
{
    // Eight times the announced maximum, 4096 samples, so that the single run below is well beyond
    // what the pedal was told to expect.
    juce::AudioBuffer<float> input (2, 8 * (int) hostBlock);
    // The right channel runs 100 samples ahead of the left, so swapped or mixed-up channels would
    // show in the comparison.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.4f * std::sin (0.013f * (float) (i + 100 * c)));

    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);
        auto inBlocks = loadPedal (plugin);
        auto whole = loadPedal (plugin);
        // Processing is in place, so each pedal gets its own copy of the input.
        juce::AudioBuffer<float> expected (input), actual (input);
        inBlocks.activate();
        runBlocks (inBlocks, expected, 0, expected.getNumSamples());
        whole.activate();
        const float* in[] = { actual.getReadPointer (0), actual.getReadPointer (1) };
        float* out[] = { actual.getWritePointer (0), actual.getWritePointer (1) };
        whole.run (in, out, (uint32_t) actual.getNumSamples());

        CHECK (identical (expected, actual));
        // Two silent outputs would also be identical; this makes sure the pedal produced sound.
        CHECK (expected.getMagnitude (0, 0, expected.getNumSamples()) > 0.1f);
    }
}

TEST_CASE ("lv2: a host that offers less than the pedal asks for, or types its options its own way, gets a pedal "
           "that sounds as kv7-render's",
           "[lv2]")
{
    const Workspace work;
    const auto riffs = writeRiffs (work);
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };

    const auto withMaximum = [] (const char* type, std::vector<char> bytes)
    {
        kv7lv2::HostOffer offer;
        offer.maxBlockType = type;
        offer.maxBlockBytes = std::move (bytes);
        return offer;
    };
    kv7lv2::HostOffer mapOnly;
    mapOnly.onlyUridMap = true;
    mapOnly.connectAtomInput = mapOnly.connectAtomOutput = false;
    kv7lv2::HostOffer noAtomOutput;
    noAtomOutput.connectAtomOutput = false;
    kv7lv2::HostOffer noAtomInput;
    noAtomInput.connectAtomInput = false;

    const std::pair<const char*, kv7lv2::HostOffer> hosts[] = {
        { "only the URID map, both atom ports unconnected", mapOnly },
        { "the atom input connected, the output not", noAtomOutput },
        { "the atom output connected, the input not", noAtomInput },
        // Debian 12's Audacity 3.2.4 passes its buf-size options so.
        { "the maximum block as an atom:Int of 8 bytes", withMaximum (LV2_ATOM__Int, bytesOf<int64_t> (hostBlock)) },
        { "the maximum block as an atom:Long", withMaximum (LV2_ATOM__Long, bytesOf<int64_t> (hostBlock)) },
        { "a maximum block of 0", withMaximum (LV2_ATOM__Int, bytesOf<int32_t> (0)) },
        { "a negative maximum block", withMaximum (LV2_ATOM__Int, bytesOf<int32_t> (-512)) },
        { "a maximum block of 2^31", withMaximum (LV2_ATOM__Long, bytesOf<int64_t> (int64_t (1) << 31)) },
        { "a maximum block of 3 bytes", withMaximum (LV2_ATOM__Int, { 0, 2, 0 }) },
        { "a maximum block of a type no number has", withMaximum (LV2_ATOM__String, { '5', '1', '2', 0 }) },
    };
    for (const auto& plugin : pedals)
    {
        const auto expected = renderedBy (work.folder, riffFile (plugin), knobOptions (knobs));
        const auto& riff = riffFor (riffs, plugin);

        for (const auto& [what, offer] : hosts)
        {
            INFO (plugin.what << ": the host offers " << what);
            auto pedal = loadPedal (plugin, hostBlock, offer);
            setKnobs (pedal, plugin, knobs, true);
            CHECK (identical (expected, render (pedal, riff, plugin.channels)));

            // A whole second in one run: longer than any maximum the pedal
            // takes from these hosts, so it goes through in pieces.
            juce::AudioBuffer<float> second (2, (int) sampleRate);
            for (int c = 0; c < 2; ++c)
                second.copyFrom (c, 0, riff, juce::jmin (c, riff.getNumChannels() - 1), 0, second.getNumSamples());
            const float* in[] = { second.getReadPointer (0), second.getReadPointer (1) };
            float* out[] = { second.getWritePointer (0), second.getWritePointer (1) };
            pedal.activate();
            pedal.run (in, out, (uint32_t) second.getNumSamples());
            CHECK (second.getMagnitude (0, 0, second.getNumSamples()) > 0.1f);
        }
    }
}

TEST_CASE ("lv2: lilv's lv2apply renders a file through either pedal as kv7-render does, from its first sample",
           "[lv2][lv2apply]")
{
    // lv2apply offers the plug-in no features, leaves its atom ports
    // unconnected and runs it one sample at a time; it does not compensate
    // the pedal's latency.
    const Workspace work;
    const auto riffs = writeRiffs (work);
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };

    for (const auto& plugin : pedals)
    {
        INFO (plugin.what);
        auto options = knobOptions (knobs);
        options.addArray ({ "--block", "1" });
        const auto expected = renderedBy (work.folder, riffFile (plugin), options);

        const auto applied = runProgram ({ "env",
                                           "LV2_PATH=" + lv2Folder.getFullPathName(),
                                           KV7_LV2APPLY,
                                           "-i",
                                           riffFile (plugin),
                                           "-o",
                                           "applied.wav",
                                           "-c",
                                           "sustain",
                                           juce::String (knobs.sustain),
                                           "-c",
                                           "tone",
                                           juce::String (knobs.tone),
                                           "-c",
                                           "volume",
                                           juce::String (knobs.volume),
                                           juce::String (plugin.uri) },
                                         work.folder);
        INFO (applied.output);
        REQUIRE (applied.exitCode == 0);

        const auto latency = kv7lv2::reportedLatency (plugin.bundle, plugin.uri, sampleRate);
        REQUIRE (latency > 0);

        const auto output = readWav (work.file ("applied.wav")).samples;
        REQUIRE (output.getNumChannels() == plugin.channels);
        REQUIRE (output.getNumSamples() == expected.getNumSamples());
        CHECK (identical (expected, output, latency, expected.getNumSamples() - latency));
    }
}

TEST_CASE ("lv2: the state a host saves brings the sound back, and a foreign, empty or damaged state changes nothing",
           "[lv2]")
{
    const auto plugin = GENERATE (stereoPedal, monoPedal);
    INFO (plugin.what);
    const Workspace work;
    const auto riffs = writeRiffs (work);
    const auto& riff = riffFor (riffs, plugin);
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };
    const auto expected = renderedBy (work.folder, riffFile (plugin), knobOptions (knobs));

    auto saved = loadPedal (plugin);
    setKnobs (saved, plugin, knobs, true);
    juce::AudioBuffer<float> block (2, (int) hostBlock);
    block.clear();
    runBlocks (saved, block, 0, block.getNumSamples());
    const auto state = saved.saveState();
    const auto stateKey = plugin.uri + ":StateString";
    REQUIRE (state.count (stateKey) == 1);

    SECTION ("restored into a fresh pedal whose ports the host left at their defaults")
    {
        auto restored = loadPedal (plugin);
        REQUIRE (restored.restoreState (state) == 0);
        CHECK (identical (expected, render (restored, riff, plugin.channels)));
    }

    SECTION ("restored, the pedal tells the host the knobs' new values as patch:Set messages")
    {
        auto restored = loadPedal (plugin);
        REQUIRE (restored.restoreState (state) == 0);
        juce::AudioBuffer<float> next (2, (int) hostBlock);
        next.clear();
        runBlocks (restored, next, 0, next.getNumSamples());
        const std::map<std::string, float> told{ { parameterUri (plugin, "sustain"), knobs.sustain },
                                                 { parameterUri (plugin, "tone"), knobs.tone },
                                                 { parameterUri (plugin, "volume"), knobs.volume } };
        CHECK (restored.patchSetsReceived() == told);
    }

    SECTION ("states that are not the pedal's leave it as it was")
    {
        const auto& original = state.at (stateKey);
        auto truncated = original;
        truncated.bytes.resize (original.bytes.size() / 2);
        truncated.bytes.push_back ('\0');
        auto notBase64 = original;
        notBase64.bytes = { '*', '*', '*', '\0' };
        auto wrongType = original;
        wrongType.type = LV2_ATOM__Int;
        const std::string garbage = juce::MemoryBlock ("KV7 garbage bytes", 17).toBase64Encoding().toStdString();

        const std::pair<const char*, kv7lv2::State> cases[] = {
            { "another plug-in's state", { { "urn:other-vendor:reverb:state", original } } },
            { "an empty state", {} },
            { "the pedal's state cut in half", { { stateKey, truncated } } },
            { "a state that is no base64", { { stateKey, notBase64 } } },
            { "a state of the wrong type", { { stateKey, wrongType } } },
            { "base64 of bytes that are no state",
              { { stateKey, { LV2_ATOM__String, { garbage.c_str(), garbage.c_str() + garbage.size() + 1 }, 0 } } } },
        };

        for (const auto& [what, damaged] : cases)
        {
            INFO (what);
            saved.restoreState (damaged);
            CHECK (stateText (saved.saveState()) == stateText (state));
        }

        // JUCE's base64 names its byte count before a dot. A state claiming
        // more bytes than it holds (four gigabytes, or a hundred megabytes,
        // which an allocator meets, for six bytes) is refused before any
        // memory is taken for the claim: the restore fails.
        for (const std::string claim : { "4000000000.VMjLgbK", "100000000.VMjLgbK" })
        {
            INFO ("a state claiming more bytes than it holds: " << claim);
            auto claiming = original;
            claiming.bytes.assign (claim.c_str(), claim.c_str() + claim.size() + 1);
            CHECK (saved.restoreState ({ { stateKey, claiming } }) != LV2_STATE_SUCCESS);
            CHECK (stateText (saved.saveState()) == stateText (state));
        }
    }
}

TEST_CASE ("lv2: a host's patch:Get of one parameter or of all is answered with patch:Set of their values", "[lv2]")
{
    const auto plugin = GENERATE (stereoPedal, monoPedal);
    INFO (plugin.what);
    auto pedal = loadPedal (plugin);
    juce::AudioBuffer<float> block (2, (int) hostBlock);
    block.clear();
    const auto runOnce = [&]
    {
        runBlocks (pedal, block, 0, block.getNumSamples());
        return pedal.patchSetsReceived();
    };

    // Knobs the host set through its ports, and one through patch:Set in the
    // run that asks: the answers are the values the run ends with.
    setKnobs (pedal, plugin, { 0.8f, 0.3f, 0.6f }, true);
    pedal.setControl ("bypass", 1.0f);
    runOnce();
    pedal.sendPatchSet (parameterUri (plugin, "tone"), 0.25f);
    pedal.sendPatchGet();
    const std::map<std::string, float> all{ { parameterUri (plugin, "sustain"), 0.8f },
                                            { parameterUri (plugin, "tone"), 0.25f },
                                            { parameterUri (plugin, "volume"), 0.6f },
                                            { parameterUri (plugin, "bypass"), 1.0f } };
    CHECK (runOnce() == all);
    CHECK (runOnce().empty()); // answered once

    pedal.sendPatchGet (parameterUri (plugin, "volume"));
    CHECK (runOnce() == std::map<std::string, float>{ { parameterUri (plugin, "volume"), 0.6f } });

    pedal.sendPatchGet ({}, plugin.uri); // the pedal named as the subject
    CHECK (runOnce() == all);

    // Questions that are not the pedal's go unanswered.
    pedal.sendPatchGet ({}, "urn:other-vendor:reverb");
    pedal.sendPatchGet (plugin.uri + ":gain");
    CHECK (runOnce().empty());
}

TEST_CASE ("lv2: a state the stereo pedal saved brings its knobs back in the mono pedal, and the other way round, "
           "with both pedals playing in one host",
           "[lv2]")
{
    // As a host built on lilv keeps and restores a plug-in's state: the
    // control ports by symbol, which both pedals share, and the pedal's own
    // state, which each keeps under its own URI.
    const Workspace work;
    const auto riffs = writeRiffs (work);
    const kv7::KnobValues knobs{ 0.8f, 0.3f, 0.6f };
    const auto expectedMono = renderedBy (work.folder, "mono.wav", knobOptions (knobs));
    const auto expectedStereo = renderedBy (work.folder, "stereo.wav", knobOptions (knobs));

    const std::pair<kv7lv2::Plugin, kv7lv2::Plugin> moves[] = { { stereoPedal, monoPedal },
                                                                { monoPedal, stereoPedal } };
    for (const auto& [from, to] : moves)
    {
        INFO ("saved by " << from.what << ", restored into " << to.what);
        auto saving = loadPedal (from);
        setKnobs (saving, from, knobs, true);
        juce::AudioBuffer<float> block (2, (int) hostBlock);
        block.clear();
        runBlocks (saving, block, 0, block.getNumSamples());
        const auto state = saving.saveLilvState();

        // The restoring pedal was turned elsewhere first, and plays in the
        // same host as the pedal that saved.
        auto restored = loadPedal (to);
        setKnobs (restored, to, { 0.1f, 0.9f, 0.3f }, true);
        restored.restoreLilvState (state);
        CHECK (restored.control ("sustain") == knobs.sustain);
        CHECK (restored.control ("tone") == knobs.tone);
        CHECK (restored.control ("volume") == knobs.volume);
        CHECK (identical (to.channels == 1 ? expectedMono : expectedStereo,
                          render (restored, riffFor (riffs, to), to.channels)));
        CHECK (identical (from.channels == 1 ? expectedMono : expectedStereo,
                          render (saving, riffFor (riffs, from), from.channels)));
    }
}
