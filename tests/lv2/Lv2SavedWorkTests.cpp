// States both LV2 pedals saved at version 1.0.0, as hosts keep them: lilv's
// text (jalv, Carla and the pedalboard hosts keep a plug-in so: its control
// ports by symbol and its own state), and the state file Ardour 7.3 wrote into
// a session's plugins folder (its ports it keeps in the session file). Every
// later version must load them and sound as 1.0.0 did.
// `kv7_bundle_tests "[.write-lv2-fixtures]"` writes the lilv states afresh;
// only do that on purpose.
#include "BundleHelpers.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Plugins.h"
#include "lv2/Lv2Render.h"

#include <catch2/catch.hpp>
#include <lv2/atom/atom.h>

#include <regex>

// Port values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;
using kv7lv2::render;

namespace
{
const juce::File fixtures = juce::File (KV7_FIXTURES_DIR).getChildFile ("lv2");
constexpr double sampleRate = kv7lv2::renderSampleRate;
constexpr uint32_t hostBlock = kv7lv2::renderBlock;

// What the lilv states hold, and what Ardour's session held (its state file
// and its ports agree).
constexpr kv7::KnobValues lilvKnobs{ 0.8f, 0.3f, 0.6f };
constexpr kv7::KnobValues ardourKnobs{ 0.2f, 0.85f, 0.8f };

juce::File lilvFixture (const kv7lv2::Plugin& plugin)
{
    return fixtures.getChildFile (plugin.channels == 1 ? "lilv-mono-1.0.0.ttl" : "lilv-stereo-1.0.0.ttl");
}

juce::File ardourFixture (const kv7lv2::Plugin& plugin)
{
    return fixtures.getChildFile (plugin.channels == 1 ? "ardour-mono-1.0.0.ttl" : "ardour-stereo-1.0.0.ttl");
}

void runSilence (kv7lv2::Lv2Pedal& pedal)
{
    std::vector<float> left (hostBlock), right (hostBlock);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { left.data(), right.data() };
    pedal.run (in, out, hostBlock);
}
} // namespace

TEST_CASE ("write the LV2 pedals' 1.0.0 lilv states", "[.write-lv2-fixtures]")
{
    for (const auto& plugin : { kv7lv2::stereoPedal, kv7lv2::monoPedal })
    {
        kv7lv2::Lv2Pedal pedal (plugin.bundle, plugin.uri, sampleRate, hostBlock);
        pedal.setControl ("sustain", lilvKnobs.sustain);
        pedal.setControl ("tone", lilvKnobs.tone);
        pedal.setControl ("volume", lilvKnobs.volume);
        runSilence (pedal);
        REQUIRE (lilvFixture (plugin).replaceWithText (pedal.saveLilvState()));
    }
}

TEST_CASE ("lv2: states the 1.0.0 pedals saved, as lilv's hosts and Ardour keep them, bring their knobs back and "
           "sound as they did",
           "[lv2]")
{
    const Workspace work;
    auto riffs = demoRiffs (work.folder);
    writeWav (work.file ("mono.wav"), riffs.mono);
    writeWav (work.file ("stereo.wav"), riffs.stereo);

    const auto plugin = GENERATE (kv7lv2::stereoPedal, kv7lv2::monoPedal);
    INFO (plugin.what);
    {
        const auto* riffFile = plugin.channels == 1 ? "mono.wav" : "stereo.wav";
        const auto& riff = plugin.channels == 1 ? riffs.mono : riffs.stereo;

        SECTION ("lilv's state, restored into a pedal turned elsewhere")
        {
            kv7lv2::Lv2Pedal pedal (plugin.bundle, plugin.uri, sampleRate, hostBlock);
            pedal.setControl ("sustain", 0.1f);
            pedal.setControl ("bypass", 1.0f);
            pedal.restoreLilvState (lilvFixture (plugin).loadFileAsString().toStdString());
            CHECK (pedal.control ("sustain") == lilvKnobs.sustain);
            CHECK (pedal.control ("tone") == lilvKnobs.tone);
            CHECK (pedal.control ("volume") == lilvKnobs.volume);
            CHECK (pedal.control ("bypass") == 0.0f);
            CHECK (identical (renderedBy (work.folder, riffFile, knobOptions (lilvKnobs)),
                              render (pedal, riff, plugin.channels)));
        }

        SECTION ("Ardour's state file, restored before the host sets the ports it kept")
        {
            // The file holds the pedal's own state, footswitch down, which
            // Ardour hands the plug-in as it stands: the pedal takes its
            // knobs and footswitch from it.
            const auto text = ardourFixture (plugin).loadFileAsString().toStdString();
            std::smatch found;
            REQUIRE (std::regex_search (text, found, std::regex ("<([^>]+:StateString)> \"([^\"]+)\"")));
            const std::string value = found[2];
            kv7lv2::State state{ { found[1],
                                   { LV2_ATOM__String, { value.c_str(), value.c_str() + value.size() + 1 }, 0 } } };

            kv7lv2::Lv2Pedal pedal (plugin.bundle, plugin.uri, sampleRate, hostBlock);
            REQUIRE (pedal.restoreState (state) == 0);
            runSilence (pedal);
            kv7lv2::Lv2Pedal turned (plugin.bundle, plugin.uri, sampleRate, hostBlock);
            turned.setControl ("sustain", ardourKnobs.sustain);
            turned.setControl ("tone", ardourKnobs.tone);
            turned.setControl ("volume", ardourKnobs.volume);
            turned.setControl ("bypass", 1.0f);
            runSilence (turned);
            CHECK (pedal.saveState().at (found[1]).bytes == turned.saveState().at (found[1]).bytes);

            // Then the ports as the session kept them (the footswitch down
            // too), and the player brings the footswitch up.
            pedal.setControl ("sustain", ardourKnobs.sustain);
            pedal.setControl ("tone", ardourKnobs.tone);
            pedal.setControl ("volume", ardourKnobs.volume);
            pedal.setControl ("bypass", 1.0f);
            runSilence (pedal);
            pedal.setControl ("bypass", 0.0f);
            CHECK (identical (renderedBy (work.folder, riffFile, knobOptions (ardourKnobs)),
                              render (pedal, riff, plugin.channels)));
        }
    }
}
