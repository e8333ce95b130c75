// The built .vst3 bundle, loaded through JUCE's VST3 hosting as a DAW loads it.
#include "BundleHelpers.h"
#include "FactoryPresets.h"
#include "Kv7Host.h"
#include "support/Waiting.h"

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

#include <catch2/catch.hpp>

#include <dlfcn.h>

namespace
{
// JUCE unloads the bundle's shared object with its last instance. Under
// LeakSanitizer (clang 14, glibc 2.36) the thread-local storage an unloaded
// library leaves behind crashes the leak check at exit; loaded once more with
// RTLD_NODELETE, the library stays until the process ends.
void keepBundleLoaded()
{
    // The static is initialised by the first call, so the library is opened once however many
    // plug-ins the tests load.
    static const auto kept = []
    {
        const auto contents = kv7test::builtBundle().getChildFile ("Contents");
        // The search goes down through all of Contents, because the folder holding the library is
        // named after the platform. The first library that opens ends it, and its handle is kept
        // open.
        for (const auto& library : contents.findChildFiles (juce::File::findFiles, true, "*.so"))
            if (dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE) != nullptr)
                return true;
        return false;
    }();
    juce::ignoreUnused (kept);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    keepBundleLoaded();
    juce::String error;
    // The rate and block size match what the processing test below passes to prepareToPlay.
    auto plugin = kv7host::loadBundle (kv7test::builtBundle(), 48000.0, 512, error);
    INFO ("loading " << kv7test::builtBundle().getFullPathName() << ": " << error);
    REQUIRE (plugin != nullptr);
    return plugin;
}

juce::AudioProcessorParameter& parameterAt (juce::AudioPluginInstance& plugin, int index)
{
    // Indexes 0 to 3 are Sustain, Tone, Volume and the pedal's own Bypass, and 4 is the host's
    // bypass, in the order that the five-parameter test checks.
    return *plugin.getParameters()[index];
}
} // namespace

TEST_CASE ("the bundle is found as KV-7 Fuzz by Quenmar Pedals", "[host]")
{
    const auto descriptions = kv7host::describeBundle (kv7test::builtBundle());
    // Exactly one description, so a second class visible to hosts would fail here before the
    // fields are compared.
    REQUIRE (descriptions.size() == 1);

    const auto& d = *descriptions.getFirst();
    CHECK (d.name == "KV-7 Fuzz");
    CHECK (d.manufacturerName == "Quenmar Pedals");
    CHECK (d.pluginFormatName == "VST3");
    CHECK (d.version == KV7_VERSION);
    CHECK (d.category == "Fx");
    CHECK_FALSE (d.isInstrument);
}

TEST_CASE ("the host sees five parameters, the last being its own bypass", "[host]")
{
    auto plugin = loadPlugin();
    const auto& params = plugin->getParameters();
    REQUIRE (params.size() == 5);

    // The last two share a name, so only their position tells the pedal's footswitch from the
    // host's bypass.
    const char* names[] = { "Sustain", "Tone", "Volume", "Bypass", "Bypass" };
    const float defaults[] = { 0.5f, 0.5f, 0.7f, 0.0f, 0.0f };

    for (int i = 0; i < 5; ++i)
    {
        INFO ("parameter " << i);
        CHECK (params[i]->getName (64) == names[i]);
        CHECK (params[i]->getDefaultValue() == Approx (defaults[i]).margin (1.0e-6));
        CHECK (params[i]->isAutomatable());
    }

    // Compared by pointer: the parameter at index 3 has the same name and default and would pass a
    // comparison of those.
    CHECK (plugin->getBypassParameter() == params[4]);
}

TEST_CASE ("the loaded plug-in processes audio and restores a saved state", "[host]")
{
    auto plugin = loadPlugin();
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (channel, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));

    // processBlock works in place, so the input is copied first to have something to compare the
    // output with.
    const auto input = buffer;
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    bool changed = false;
    for (int i = 0; i < 512; ++i)
    {
        // REQUIRE stops at the first sample that is not finite, instead of reporting up to 512
        // failures.
        REQUIRE (std::isfinite (buffer.getSample (0, i)));
        changed = changed || buffer.getSample (0, i) != input.getSample (0, i);
    }
    CHECK (changed);
    CHECK (plugin->getLatencySamples() > 0);

    // Each value differs from its parameter's default (0.5, 0.5, 0.7 and 0), so a restore that did
    // nothing would fail on all four.
    const float settings[] = { 0.2f, 0.9f, 0.4f, 1.0f };
    for (int i = 0; i < 4; ++i)
        parameterAt (*plugin, i).setValueNotifyingHost (settings[i]);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // A second instance starts from the defaults, so the values read from it below can only have
    // come through the saved state.
    auto restored = loadPlugin();
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (int i = 0; i < 4; ++i)
    {
        INFO ("parameter " << i);
        CHECK (parameterAt (*restored, i).getValue() == Approx (settings[i]).margin (1.0e-6));
    }
}

TEST_CASE ("each VST3 factory preset file loads through JUCE's VST3 hosting and sets the knobs it names", "[host]")
{
    const auto folder = juce::File (KV7_VST3_PRESETS).getChildFile (KV7_VST3_PRESETS_SUBFOLDER);
    // Equal counts catch a preset file left over from a removed preset, which the loop over the
    // presets would not notice.
    CHECK (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size()
           == static_cast<int> (kv7::factoryPresets.size()));

    for (const auto& preset : kv7::factoryPresets)
    {
        // The length is passed along, so the name needs no terminating null.
        const juce::String name (preset.name.data(), preset.name.size());
        INFO ("the preset " << name);
        juce::MemoryBlock file;
        REQUIRE (folder.getChildFile (name + ".vstpreset").loadFileAsData (file));

        // Steinberg's metadata names the preset for the hosts' preset browsers.
        const std::string bytes (static_cast<const char*> (file.getData()), file.getSize());
        // The file is binary with XML inside, so its bytes are searched as they are. The closing
        // quote belongs to the pattern: without it, a longer name that begins with this one would
        // match too.
        CHECK (bytes.find ("<Attr id=\"Name\" value=\"" + name.toStdString() + "\"") != std::string::npos);

        // The footswitch, pressed here, comes up with the preset.
        auto plugin = loadPlugin();
        // Set to 1 beforehand, because the 0 expected below is also the default and would
        // otherwise prove nothing.
        parameterAt (*plugin, 3).setValueNotifyingHost (1.0f);
        REQUIRE (kv7host::setVst3Preset (*plugin, file));

        // JUCE's hosting takes the preset's values into its parameters when
        // the pedal's restart reaches its message loop, after the call.
        const float expected[] = { preset.knobs.sustain, preset.knobs.tone, preset.knobs.volume, 0.0f };
        // Uses the same tolerance as the checks after the wait, so a wait that ends because the
        // preset shows also means that those checks pass.
        const auto showsPreset = [&]
        {
            for (int i = 0; i < 4; ++i)
                if (std::abs (parameterAt (*plugin, i).getValue() - expected[i]) > 1.0e-6f)
                    return false;
            return true;
        };
        // The message loop has to run on this thread for the restart to be handled, so each round
        // of waiting dispatches messages for 10 ms. The result of the wait is not used: if the
        // values never arrive, the checks below name each parameter that is off.
        kv7test::waitUntil (showsPreset, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); });
        for (int i = 0; i < 4; ++i)
        {
            INFO (parameterAt (*plugin, i).getName (64));
            CHECK (parameterAt (*plugin, i).getValue() == Approx (expected[i]).margin (1.0e-6));
        }
    }
}
