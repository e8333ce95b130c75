// What a host sees of the processor before any audio: parameters, buses,
// layouts, programs and identity; and the factory presets as the app's menu
// offers them.
#include "PresetMenu.h"
#include "ProcessorHelpers.h"

#include <catch2/catch.hpp>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

TEST_CASE ("parameters come in order with their ranges and defaults", "[processor]")
{
    Kv7Processor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        bool isBool;
    };

    // The order is part of the check: row i is compared with the processor's parameter i, so a
    // reordering fails even if every ID still exists.
    const Expected expected[] = {
        { "sustain", "Sustain", 0.5f, false },
        { "tone", "Tone", 0.5f, false },
        { "volume", "Volume", 0.7f, false },
        { "bypass", "Bypass", 0.0f, true },
    };

    const auto& params = processor.getParameters();
    REQUIRE (params.size() == 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        INFO ("parameter " << i << " (" << e.id << ")");

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        REQUIRE (ranged != nullptr);
        CHECK (ranged->getParameterID() == e.id);
        CHECK (ranged->getName (64) == e.name);
        CHECK (ranged->getVersionHint() == 1);
        CHECK (ranged->isAutomatable());
        CHECK_FALSE (ranged->isMetaParameter());
        CHECK (ranged->getLabel().isEmpty());
        CHECK (parameterValue (processor, e.id) == Approx (e.defaultValue).margin (1.0e-6));

        if (e.isBool)
        {
            CHECK (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr);
            // The bypass is not an AudioParameterFloat, so the cast and range checks below would
            // fail for it.
            continue;
        }

        auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (ranged);
        REQUIRE (floatParam != nullptr);
        CHECK (floatParam->range.start == 0.0f);
        CHECK (floatParam->range.end == 1.0f);
        CHECK (floatParam->range.interval == 0.001f);
        CHECK (floatParam->range.skew == 1.0f);
        // getDefaultValue is normalised to 0..1. With a range of 0 to 1 and a skew of 1 that
        // equals the plain value, so the same table entry serves here and in the raw value check
        // above.
        CHECK (ranged->getDefaultValue() == Approx (e.defaultValue));
    }
}

TEST_CASE ("a new instance is a stereo effect named KV-7 Fuzz", "[processor]")
{
    Kv7Processor processor;

    CHECK (processor.getName() == "KV-7 Fuzz");
    CHECK (processor.getTailLengthSeconds() == 0.0);
    CHECK_FALSE (processor.acceptsMidi());
    CHECK_FALSE (processor.producesMidi());
    CHECK_FALSE (processor.isMidiEffect());
    CHECK (processor.hasEditor());
    CHECK_FALSE (processor.supportsDoublePrecisionProcessing());
    // The bypass is an ordinary parameter in the list; the processor does not point it out to the
    // host as the host's own bypass control.
    CHECK (processor.getBypassParameter() == nullptr);

    REQUIRE (processor.getBusCount (true) == 1);
    REQUIRE (processor.getBusCount (false) == 1);
    CHECK (processor.getBus (true, 0)->getName() == "Input");
    CHECK (processor.getBus (false, 0)->getName() == "Output");
    CHECK (processor.getBus (true, 0)->isEnabledByDefault());
    CHECK (processor.getBus (false, 0)->isEnabledByDefault());
    CHECK (processor.getMainBusNumInputChannels() == 2);
    CHECK (processor.getMainBusNumOutputChannels() == 2);
}

TEST_CASE ("only mono-to-mono and stereo-to-stereo layouts are accepted", "[processor]")
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        Set input;
        Set output;
        bool accepted;
    };

    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
        { "quad/quad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
    };

    Kv7Processor processor;

    for (const auto& c : cases)
    {
        // Matching sides are not enough to be accepted: LCR, quad, 5.1 and disabled/disabled have
        // the same set on both buses and must still be refused.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        INFO (c.what);
        CHECK (processor.isBusesLayoutSupported (layout) == c.accepted);
    }
}

TEST_CASE ("there is one program, named Default, and touching it changes nothing", "[processor]")
{
    Kv7Processor processor;
    // Moved off its default of 0.5 so that a program call that reset the parameters would show in
    // the last check.
    setParameter (processor, "sustain", 0.9f);

    CHECK (processor.getNumPrograms() == 1);
    CHECK (processor.getCurrentProgram() == 0);
    CHECK (processor.getProgramName (0) == "Default");

    processor.setCurrentProgram (0);
    // An index past the only program must be ignored as well, leaving the current program at 0.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");

    CHECK (processor.getCurrentProgram() == 0);
    CHECK (processor.getProgramName (0) == "Default");
    CHECK (parameterValue (processor, "sustain") == Approx (0.9f));
}

TEST_CASE ("the app's preset menu lists the factory presets, ticks the one the pedal stands at, and sets it",
           "[processor][presets]")
{
    Kv7Processor processor;
    // The knobs stand at their defaults with the bypass on, which is no preset's position, so the
    // menu starts with nothing ticked and the first preset chosen has a bypass to switch off.
    setControls (processor, 0.5f, 0.5f, 0.7f, true);

    // A host (or the app's settings) records each change as a complete edit.
    struct GestureLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
        int begun = 0, ended = 0;
    } gestures;
    // Added after the set-up above, so only what the menu's actions do is counted. It is removed
    // again at the end because the log is destroyed before the processor, which would otherwise
    // keep a pointer to it.
    processor.addListener (&gestures);

    // The menu is built anew on each call, so the ticks reflect the parameters as they are now.
    // Returning every ticked name, not just the first, lets the checks catch two ticks at once.
    const auto ticked = [&processor]
    {
        juce::StringArray names;
        const auto menu = kv7::factoryPresetMenu (processor);
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().isTicked)
                names.add (item.getItem().text);
        return names;
    };
    CHECK (ticked().isEmpty());

    for (const auto& preset : kv7::factoryPresets)
    {
        const juce::String name (preset.name.data(), preset.name.size());
        INFO ("the preset " << name);

        auto menu = kv7::factoryPresetMenu (processor);
        // The iterator walks the menu it is given, so the menu is kept in a named variable that
        // outlives it.
        juce::PopupMenu::MenuItemIterator item (menu);
        // Stops at the first item with the preset's name or at the end of the menu; the REQUIRE
        // after it tells the two apart before the action is run.
        while (item.next() && item.getItem().text != name)
            ;
        REQUIRE (item.getItem().text == name);
        REQUIRE (item.getItem().action != nullptr);
        item.getItem().action();

        // The knobs move in steps of 0.001, so a preset value can be held up to half a step away:
        // 0.6504 would be held as 0.650, which the margin of 0.0005 allows.
        CHECK (parameterValue (processor, "sustain") == Approx (preset.knobs.sustain).margin (0.0005));
        CHECK (parameterValue (processor, "tone") == Approx (preset.knobs.tone).margin (0.0005));
        CHECK (parameterValue (processor, "volume") == Approx (preset.knobs.volume).margin (0.0005));
        CHECK (parameterValue (processor, "bypass") == 0.0f);
        CHECK (ticked() == juce::StringArray (name));
    }

    // Each preset must make one gesture for each of the three knobs and the bypass, even where the
    // value does not move: after the first preset the bypass is already off, yet its gesture still
    // counts.
    CHECK (gestures.begun == 4 * static_cast<int> (kv7::factoryPresets.size()));
    CHECK (gestures.ended == gestures.begun);
    processor.removeListener (&gestures);
}

TEST_CASE ("a pedal whose knobs were never turned plays as one a host set to the same knobs", "[processor]")
{
    // JUCE keeps a parameter's default as written until it is first set, and
    // a host setting the default (within a step of it) changes nothing: the
    // pedal must hear the default as the parameter tree holds it.
    const auto played = [] (bool hostSetsDefaults)
    {
        Kv7Processor processor;
        // Both runs use a fresh processor and differ only in this step, which comes before
        // prepareToPlay so that the first block already plays with the values set.
        if (hostSetsDefaults)
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
        processor.prepareToPlay (48000.0, 256);
        auto buffer = pluckedSignal (2, 4800, 48000.0, 0.8f);
        // 4800 samples in blocks of 256 make 18 full blocks and a last one of 192, so a short
        // block is played too.
        processInBlocks (processor, buffer, 256);
        return buffer;
    };

    CHECK (identical (played (false), played (true)));
}
