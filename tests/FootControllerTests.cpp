// The app's MIDI foot controller, fed bytes as a MIDI port hands them over:
// what each message does to the pedal under a mapping, what it must leave
// alone (everything a mapping does not name, however the stream is broken,
// and every channel but the one it listens to), learning, the mapping's text
// as the settings keep it, and the preset the app's menu and window title
// show.
#include "FactoryPresets.h"
#include "FootController.h"
#include "PedalWindowTitle.h"
#include "PresetMenu.h"
#include "ProcessorHelpers.h"

#include <catch2/catch.hpp>

#include <random>
#include <vector>

// Parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7;

namespace
{
// The pedal's four controls as its parameters hold them, 0 to 1.
struct Controls
{
    // Normalised values, not the units a player may read. They are compared with plain ==, so an
    // expected value must have gone through the same rounding as the parameter's own; controls()
    // sees to that.
    float sustain, tone, volume;
    bool bypassed;

    bool operator== (const Controls& other) const
    {
        return sustain == other.sustain && tone == other.tone && volume == other.volume && bypassed == other.bypassed;
    }
};

// Catch2 finds this operator when a CHECK fails and prints both sides with it, so a failed case
// shows which control differs.
std::ostream& operator<< (std::ostream& stream, const Controls& c)
{
    return stream << "{ " << c.sustain << ", " << c.tone << ", " << c.volume << (c.bypassed ? ", bypassed }" : " }");
}

// Reads the parameter object itself, not the tree's copy, so it shows what a message did before
// catchUp() has run. The id must be one the pedal has, since the pointer is used unchecked.
float valueOf (Kv7Processor& pedal, const char* id) { return pedal.parameters.getParameter (id)->getValue(); }

Controls controlsOf (Kv7Processor& pedal)
{
    // The bypass parameter is a float like the others; from 0.5 up it counts as bypassed.
    return { valueOf (pedal, ParamIDs::sustain),
             valueOf (pedal, ParamIDs::tone),
             valueOf (pedal, ParamIDs::volume),
             valueOf (pedal, ParamIDs::bypass) >= 0.5f };
}

// A knob's value as its parameter keeps it (on its 0.001 steps).
float kept (float value)
{
    // Sends the value through the sustain parameter of a throwaway pedal, so the parameter's own
    // snapping does the rounding: 64 / 127 = 0.50394 comes back as 0.504. The result is used for
    // tone and volume too, which holds only while those parameters snap the same way.
    Kv7Processor pedal;
    auto* knob = pedal.parameters.getParameter (ParamIDs::sustain);
    knob->setValue (value);
    return knob->getValue();
}

// A controller's value as the knob's parameter keeps it.
float knobAt (int value) { return kept (static_cast<float> (value) / 127.0f); }

// The controls with the knobs as their parameters keep them.
Controls controls (float sustain, float tone, float volume, bool bypassed)
{
    // Expected knob values are rounded as the pedal would round them, which makes the exact
    // comparison fair. The bypass needs no rounding.
    return { kept (sustain), kept (tone), kept (volume), bypassed };
}

// Hands the bytes over in a single take(). What the mapping plays takes effect within that call,
// so tests may read the controls straight after it; what a learning hears waits for catchUp().
void play (FootController::Input& input, const std::vector<std::uint8_t>& bytes)
{
    input.take (bytes.data(), bytes.size());
}

// The controls of a pedal just made (made when asked: a pedal needs JUCE's
// runtime, which is not there while globals are made).
Controls atDefaults() { return controls (defaultKnobs.sustain, defaultKnobs.tone, defaultKnobs.volume, false); }
} // namespace

TEST_CASE ("a foot controller plays the pedal as its mapping says, whatever the MIDI stream around it",
           "[footcontroller]")
{
    // The expected knobs are read from the preset, so retuning it breaks nothing here. Moving it
    // does: the cases below send program 3 and count on finding this preset there.
    const auto& classicLead = *findFactoryPreset ("Classic Lead");

    // Each case starts from a new pedal, so a control its bytes do not reach must still show its
    // default; the literal 0.5, 0.5 and 0.7 are those defaults. In the cut-short case, B0 81 is
    // still waiting for its value when the next B0 starts over, so only CC 82 lands, with 16 / 127
    // = 0.126. Programs 8 and 127 must pick nothing, so a ninth factory preset would break that
    // case.
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Controls expected;
    } cases[] = {
        { "CC 80 below 64 bypasses", { 0xb0, 80, 63 }, controls (0.5f, 0.5f, 0.7f, true) },
        { "CC 80 at 64 and above turns the pedal on", { 0xb0, 80, 0, 0xb0, 80, 64 }, atDefaults() },
        { "CC 81 to 83 turn the knobs across their travel",
          { 0xb0, 81, 0, 0xb0, 82, 127, 0xb0, 83, 64 },
          controls (0.0f, 1.0f, knobAt (64), false) },
        { "any channel", { 0xbf, 81, 127, 0xb9, 80, 0 }, controls (1.0f, 0.5f, 0.7f, true) },
        { "running status", { 0xb0, 81, 0, 82, 127 }, controls (0.0f, 1.0f, 0.7f, false) },
        { "real-time bytes inside a message", { 0xb0, 0xf8, 81, 0xfe, 127 }, controls (1.0f, 0.5f, 0.7f, false) },
        { "Program Change picks the preset in the menu's order, the pedal on",
          { 0xb0, 80, 0, 0xc0, 3 },
          controls (classicLead.knobs.sustain, classicLead.knobs.tone, classicLead.knobs.volume, false) },
        { "no preset past the last", { 0xc0, 8, 0xc0, 127 }, atDefaults() },
        { "a message cut short by the next is dropped",
          { 0xb0, 81, 0xb0, 82, 16 },
          controls (0.5f, knobAt (16), 0.7f, false) },
        { "System Exclusive of any length, and data after it without a status",
          { 0xf0, 0x7d, 81, 127, 80, 0, 0xf7, 81, 0, 80, 0 },
          atDefaults() },
        { "a system common message ends the running status",
          { 0xb0, 81, 16, 0xf3, 1, 81, 0 },
          controls (knobAt (16), 0.5f, 0.7f, false) },
        { "notes, bends, aftertouch and other controllers",
          { 0x90, 81, 127, 0x80, 80, 0, 0xe0, 0, 127, 0xa0, 81, 127, 0xd0, 127, 0xb0, 7, 0, 0xb0, 64, 127 },
          atDefaults() },
        { "data bytes before any status", { 81, 0, 80, 0 }, atDefaults() },
        { "a message left unfinished at the end", { 0xb0, 81 }, atDefaults() },
    };

    // Pedal, controller and input are made anew for each case, since a running status or half a
    // message left in the input would otherwise leak into the next one.
    for (const auto& c : cases)
    {
        INFO (c.what);
        Kv7Processor pedal;
        FootController controller (pedal);
        FootController::Input input (controller);
        play (input, c.bytes);
        // Checked before catchUp() on purpose: the message itself must have moved the parameters,
        // without waiting for the later call.
        CHECK (controlsOf (pedal) == c.expected);

        // The parameter tree (what the window and a saved state read) follows.
        controller.catchUp();
        // The bypass is compared with exactly 1 or 0, stricter than the 0.5 threshold in
        // controlsOf().
        CHECK (kv7test::parameterValue (pedal, ParamIDs::sustain) == c.expected.sustain);
        CHECK (kv7test::parameterValue (pedal, ParamIDs::bypass) == (c.expected.bypassed ? 1.0f : 0.0f));
    }
}

TEST_CASE ("a foot controller's mapping changes what its controls play: other numbers, a momentary "
           "footswitch, no presets, and controls learnt",
           "[footcontroller]")
{
    // Catch2 runs the test case from the top for each section, so every section gets a new pedal
    // with the default mapping, and none sees what another learnt or changed.
    Kv7Processor pedal;
    FootController controller (pedal);
    FootController::Input input (controller);

    SECTION ("a knob on another controller, the old one playing nothing")
    {
        // This is a copy; changing it does nothing until setMapping() hands it back.
        auto mapping = controller.mapping();
        mapping.assign (ControlTarget::sustain, 7);
        controller.setMapping (mapping);
        // CC 81 is sustain's default controller, so under the old mapping this 0 would have turned
        // the knob down.
        play (input, { 0xb0, 81, 0 });
        CHECK (controlsOf (pedal) == atDefaults());
        play (input, { 0xb0, 7, 0 });
        CHECK (controlsOf (pedal).sustain == 0.0f);
    }

    SECTION ("a momentary footswitch switches at each press, not while held or released")
    {
        FootControllerMapping mapping;
        mapping.footswitchMode = FootswitchMode::momentary;
        controller.setMapping (mapping);
        // The first 127 is the press and bypasses the pedal. The second 127 comes with no release
        // between, so it counts as still held, and the 0 only releases. Had each 127 switched, the
        // pedal would be back on here.
        play (input, { 0xb0, 80, 127, 0xb0, 80, 127, 0xb0, 80, 0 });
        CHECK (controlsOf (pedal).bypassed);
        // A second release with no press before it must not switch either.
        play (input, { 0xb0, 80, 0 });
        CHECK (controlsOf (pedal).bypassed);
        // After a release, any press from 64 up counts again: 100 switches the pedal back on, and
        // the 0 leaves it so.
        play (input, { 0xb0, 80, 100, 0xb0, 80, 0 });
        CHECK (! controlsOf (pedal).bypassed);
    }

    SECTION ("Program Change left alone when presets are off")
    {
        FootControllerMapping mapping;
        mapping.programsPickPresets = false;
        controller.setMapping (mapping);
        play (input, { 0xc0, 3 });
        CHECK (controlsOf (pedal) == atDefaults());
    }

    SECTION ("learning gives the next controller moved to the control, at the value it was moved to, and takes "
             "it from the control that had it, saying which")
    {
        // Counts the callbacks, to show that one learning reports one change even though two
        // controls are affected: Tone gains CC 80 and the footswitch loses it.
        int changes = 0;
        controller.onMappingChanged = [&] { ++changes; };
        controller.learn (ControlTarget::tone);
        // With no controller moved yet, catchUp() must leave the learning running rather than end
        // it.
        controller.catchUp();
        CHECK (controller.learning() == ControlTarget::tone);

        // CC 80 is the footswitch's: moved to 16 while Tone learns, it does
        // not bypass the pedal.
        play (input, { 0xb2, 80, 16 });
        // The move is only noted while learning: neither the footswitch's old job nor Tone's new
        // one is done until catchUp().
        CHECK (controlsOf (pedal) == atDefaults());
        controller.catchUp();
        CHECK (! controller.learning().has_value());
        CHECK (changes == 1);
        const auto learnt = controller.mapping();
        CHECK (learnt.controllerFor (ControlTarget::tone) == 80);
        CHECK (learnt.controllerFor (ControlTarget::footswitch) == noController);
        CHECK (learnt.controllerFor (ControlTarget::sustain) == 81);
        INFO ("the tone is where the controller was moved to");
        // catchUp() both assigns the controller and plays the value it was moved to, 16 / 127 kept
        // as 0.126, so the player need not move the pedal a second time.
        CHECK (controlsOf (pedal) == controls (0.5f, knobAt (16), 0.7f, false));
        CHECK (kv7test::parameterValue (pedal, ParamIDs::tone) == knobAt (16));

        REQUIRE (controller.lastLearnt().has_value());
        CHECK (controller.lastLearnt()->target == ControlTarget::tone);
        CHECK (controller.lastLearnt()->controller == 80);
        CHECK (controller.lastLearnt()->takenFrom == ControlTarget::footswitch);
        CHECK (controller.numLearnt() == 1);

        // Under the old mapping a 0 on CC 80 would bypass the pedal; now it must only turn Tone
        // down, which shows that the footswitch really lost it.
        play (input, { 0xb0, 80, 0 });
        CHECK (controlsOf (pedal) == controls (0.5f, 0.0f, 0.7f, false));
    }

    SECTION ("a free controller learnt takes from nothing; the last value moved before the learning ends counts")
    {
        controller.learn (ControlTarget::volume);
        // Both moves arrive before catchUp(), so the learning is still open for the second one:
        // volume ends at 90 / 127, kept as 0.709, not at 5 / 127.
        play (input, { 0xb0, 20, 5, 0xb0, 20, 90 });
        controller.catchUp();
        CHECK (controller.mapping().controllerFor (ControlTarget::volume) == 20);
        CHECK (controller.mapping().controllerFor (ControlTarget::footswitch) == 80);
        // No control had CC 20, so there is no previous owner to name.
        CHECK (controller.lastLearnt()->takenFrom == std::nullopt);
        CHECK (controlsOf (pedal) == controls (0.5f, 0.5f, knobAt (90), false));
    }

    SECTION ("a momentary footswitch learnt by its press switches the pedal over at that press")
    {
        FootControllerMapping mapping;
        mapping.footswitchMode = FootswitchMode::momentary;
        controller.setMapping (mapping);
        controller.learn (ControlTarget::footswitch);
        // CC 64 is on no control yet. Its 127 is the press that teaches it, and catchUp() then
        // plays that same press, which bypasses the pedal.
        play (input, { 0xb0, 64, 127 });
        controller.catchUp();
        CHECK (controlsOf (pedal).bypassed);
        // The release comes first so that the next 127 is a new press. It switches the pedal back
        // on within play(), as the learning is over.
        play (input, { 0xb0, 64, 0, 0xb0, 64, 127 });
        CHECK (! controlsOf (pedal).bypassed);
    }

    SECTION ("a learning stopped learns nothing, and controllers play again")
    {
        controller.learn (ControlTarget::sustain);
        // An empty target ends the learning without assigning anything.
        controller.learn (std::nullopt);
        // CC 83 is volume's by default. Had the learning still been open, this move would have
        // gone to sustain instead of turning volume to 0.
        play (input, { 0xb0, 83, 0 });
        controller.catchUp();
        CHECK (controller.mapping() == FootControllerMapping{});
        CHECK (! controller.lastLearnt().has_value());
        CHECK (controlsOf (pedal) == controls (0.5f, 0.5f, 0.0f, false));
    }

    SECTION ("with nothing mapped, no stream of bytes changes the pedal")
    {
        FootControllerMapping mapping;
        // Controllers and programs are separate settings, so both must be off before random bytes
        // can be expected to do nothing.
        mapping.controllers.fill (noController);
        mapping.programsPickPresets = false;
        controller.setMapping (mapping);

        // The fixed seed gives the same 65536 bytes on each run, so a failure can be repeated.
        // They take in status, data, real-time and System Exclusive bytes in no sensible order.
        std::mt19937 random (7);
        std::vector<std::uint8_t> noise (1 << 16);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t> (random());
        play (input, noise);
        CHECK (controlsOf (pedal) == atDefaults());
    }
}

namespace
{
// A pedal and its foot controller, listening to one channel (or any).
struct ListeningTo
{
    // The members below are already made when this body runs, so the controller can be given its
    // mapping here.
    explicit ListeningTo (int channel)
    {
        FootControllerMapping mapping;
        mapping.channel = channel;
        controller.setMapping (mapping);
    }

    // The order matters: the controller is built on the pedal and the input on the controller, and
    // they are destroyed in reverse.
    Kv7Processor pedal;
    FootController controller{ pedal };
    FootController::Input input{ controller };
};
} // namespace

TEST_CASE ("a foot controller listens to the channel its mapping names, or to any", "[footcontroller]")
{
    const auto& classicLead = *findFactoryPreset ("Classic Lead");
    const auto sustainDown = controls (0.0f, 0.5f, 0.7f, false);
    const auto picked = controls (classicLead.knobs.sustain, classicLead.knobs.tone, classicLead.knobs.volume, false);

    // Channel n's status bytes carry n - 1.
    const struct
    {
        // The pairs take in both ends of the range and the neighbours of 10, where a channel
        // counted from 0 instead of 1 would show.
        int listenedTo, sentOn;
        bool heard;
    } cases[] = {
        { anyChannel, 1, true }, { anyChannel, 10, true }, { anyChannel, 16, true }, { 1, 1, true },
        { 1, 2, false },         { 1, 16, false },         { 10, 10, true },         { 10, 9, false },
        { 10, 11, false },       { 16, 16, true },         { 16, 1, false },
    };

    for (const auto& c : cases)
    {
        INFO (
            "listening to " << (c.listenedTo == anyChannel ? juce::String ("any channel") : juce::String (c.listenedTo))
                            << ", sent on channel " << c.sentOn);
        // For channel 10, 0xb0 | 9 gives 0xb9, a Control Change; for channel 16, 0xc0 | 15 gives
        // 0xcf, a Program Change.
        const auto status = [&] (int kind) { return static_cast<std::uint8_t> (kind | (c.sentOn - 1)); };

        // A knob, a preset and the footswitch are each tried on a pedal of their own, so each
        // expected state differs from the defaults by one message alone.
        for (const auto& [bytes, played] :
             { std::pair{ std::vector<std::uint8_t>{ status (0xb0), 81, 0 }, sustainDown },
               std::pair{ std::vector<std::uint8_t>{ status (0xc0), 3 }, picked },
               std::pair{ std::vector<std::uint8_t>{ status (0xb0), 80, 0 }, controls (0.5f, 0.5f, 0.7f, true) } })
        {
            ListeningTo on (c.listenedTo);
            play (on.input, bytes);
            CHECK (controlsOf (on.pedal) == (c.heard ? played : atDefaults()));
        }

        // A learning hears only the channel listened to.
        ListeningTo on (c.listenedTo);
        on.controller.learn (ControlTarget::sustain);
        play (on.input, { status (0xb0), 20, 0 });
        on.controller.catchUp();
        // 81 is sustain's default controller, which must stay when the move came on another
        // channel.
        CHECK (on.controller.mapping().controllerFor (ControlTarget::sustain) == (c.heard ? 20 : 81));
    }
}

TEST_CASE ("a foot controller's mapping reads back from its text, and text that is no mapping reads as none",
           "[footcontroller]")
{
    FootControllerMapping changed;
    changed.assign (ControlTarget::footswitch, 64);
    changed.assign (ControlTarget::volume, noController);
    changed.footswitchMode = FootswitchMode::momentary;
    changed.programsPickPresets = false;
    // Taken after the other changes, so it differs from them by the channel alone, and a channel
    // lost on the way through the text would show.
    auto onChannel = changed;
    onChannel.channel = 16;

    for (const auto& mapping : { FootControllerMapping{}, changed, onChannel })
        CHECK (mappingFromText (toText (mapping)) == mapping);

    // The line as 1.0.0 wrote it (it had no channel): any channel, as then.
    constexpr auto lineOf100 = "footswitch=80 latching; sustain=81; tone=82; volume=83; programs=on";
    // A mapping that listens to any channel writes no channel setting at all, so its text matches
    // the older line to the letter.
    CHECK (toText ({}) == lineOf100);
    REQUIRE (mappingFromText (lineOf100).has_value());
    CHECK (mappingFromText (lineOf100)->channel == anyChannel);
    CHECK (toText (onChannel) == "footswitch=64 momentary; sustain=81; tone=82; volume=none; programs=off; channel=16");
    // "any" is a value the text may carry, and a setting given twice takes the later one.
    CHECK (mappingFromText ("channel=any; tone=5; channel=3")->channel == 3);
    // A setting left out keeps its default.
    CHECK (mappingFromText ("tone=5") ==
           []
           {
               // Only Tone moves to CC 5; the other controls, the latching footswitch and the
               // presets stay as a new mapping has them.
               FootControllerMapping m;
               m.assign (ControlTarget::tone, 5);
               return m;
           }());

    // Each text is refused as a whole, not read in part. Controllers end at 127 and channels run
    // from 1 to 16; "8o" starts as a number but ends in a letter; and "sustain=81; tone=81" gives
    // one controller to two controls.
    for (const auto* broken : { "sustain=128",
                                "sustain=-1",
                                "sustain=8o",
                                "sustain",
                                "footswitch=80 sticky",
                                "programs=maybe",
                                "reverb=12",
                                "sustain=81; tone=81",
                                "channel=0",
                                "channel=17",
                                "channel=omni",
                                "<xml/>" })
    {
        INFO (broken);
        CHECK (! mappingFromText (broken).has_value());
    }
}

TEST_CASE ("the preset the pedal plays is ticked in the menu and named on the window, after a Program Change and "
           "after the menu, and shown as edited once a knob moves off it",
           "[footcontroller][presets]")
{
    Kv7Processor pedal;
    FootController controller (pedal);
    FootController::Input input (controller);
    // Remembers the last preset between updates, which is how the title can still name it once a
    // knob has moved off it. The title changes only after update().
    ActivePreset active;

    const auto ticked = [&]
    {
        juce::StringArray names;
        // Built anew at each call, so the ticks reflect the pedal as it is now. The menu is kept
        // in a local because the iterator walks it by reference.
        const auto menu = factoryPresetMenu (pedal);
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().isTicked)
                names.add (item.getItem().text);
        return names;
    };
    const auto title = [&] { return active.windowTitle ("KV-7 Fuzz"); };

    // Knobs at no preset.
    kv7test::setParameter (pedal, ParamIDs::sustain, 0.123f);
    // No preset has been active yet, so there is none to call edited and the title is the bare app
    // name.
    active.update (pedal);
    CHECK (ticked().isEmpty());
    CHECK (title() == "KV-7 Fuzz");

    play (input, { 0xc0, 3 });
    controller.catchUp();
    // update() returns whether something changed, true here and false after the footswitch below.
    CHECK (active.update (pedal));
    CHECK (ticked() == juce::StringArray ("Classic Lead"));
    // The bytes are the UTF-8 form of an en dash. They need CharPointer_UTF8, since a juce::String
    // made from a plain char pointer expects ASCII.
    CHECK (title() == juce::String (juce::CharPointer_UTF8 ("Classic Lead \xe2\x80\x93 KV-7 Fuzz")));

    INFO ("stomping on the footswitch keeps the preset: it is no part of one");
    play (input, { 0xb0, 80, 0 });
    CHECK (! active.update (pedal));
    CHECK (ticked() == juce::StringArray ("Classic Lead"));

    INFO ("a knob turned off the preset: no tick, and the window says the preset is edited");
    // Moves Tone to 1 / 127, kept as 0.008. The tick goes, while the title keeps the preset's name
    // and marks it.
    play (input, { 0xb0, 82, 1 });
    CHECK (active.update (pedal));
    CHECK (ticked().isEmpty());
    CHECK (title().startsWith ("Classic Lead (edited) "));

    INFO ("the knob turned back is the preset again");
    // Set as a parameter, not by MIDI: a controller's 128 steps might not hit the preset's exact
    // value.
    kv7test::setParameter (pedal, ParamIDs::tone, findFactoryPreset ("Classic Lead")->knobs.tone);
    CHECK (active.update (pedal));
    CHECK (title().startsWith ("Classic Lead "));

    INFO ("another chosen from the menu");
    const auto& other = factoryPresets.back();
    // Built from pointer and length, so the name need not end in a zero byte.
    const auto otherName = juce::String (other.name.data(), other.name.size());
    const auto menu = factoryPresetMenu (pedal);
    // Runs the item's action directly, as choosing it would, without opening a menu on the screen.
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        if (item.getItem().text == otherName)
            item.getItem().action();
    CHECK (active.update (pedal));
    CHECK (ticked() == juce::StringArray (otherName));
    CHECK (title().startsWith (otherName + " "));
}

TEST_CASE ("the app window's title names the preset in the room its title bar leaves between its buttons, the "
           "preset's name whole",
           "[presets][window]")
{
    // Declared before the window that borrows it, so it outlives the window.
    PedalWindowTitleLook look;
    // The last argument keeps the window off the desktop, so the test needs no screen window of
    // its own.
    juce::DocumentWindow window ("KV-7 Fuzz",
                                 juce::Colours::black,
                                 juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                                 false);
    window.setLookAndFeel (&look);
    window.setSize (282, 458);
    // Where JUCE's standalone window puts its Options button.
    juce::TextButton options ("Options");
    // The qualified call puts the button on the window itself, beside the title bar's own buttons,
    // and not in its content.
    window.Component::addAndMakeVisible (options);
    options.setBounds (8, 6, 60, window.getTitleBarHeight() - 8);

    const auto bar = window.getTitleBarHeight();
    const auto room = PedalWindowTitleLook::titleArea (window, window.getWidth(), bar);
    CHECK (room.getX() > options.getRight());
    // The Options button was checked above and lies on the left; the window's other buttons are
    // expected to the right of the room.
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button != &options)
            CHECK (room.getRight() < button->getX());

    for (const auto& preset : factoryPresets)
        for (const auto edited : { false, true })
        {
            Kv7Processor pedal;
            ActivePreset active;
            applyFactoryPreset (pedal, preset);
            // Needed before the edit: it makes the preset the active one, without which the next
            // update would have no name to mark as edited.
            active.update (pedal);
            if (edited)
            {
                // Goes to the far side of the middle, at least 0.4 away from the preset: a volume
                // of 0.7 becomes 0.1, one of 0.5 becomes 0.9.
                kv7test::setParameter (pedal, ParamIDs::volume, preset.knobs.volume > 0.5f ? 0.1f : 0.9f);
                active.update (pedal);
            }
            window.setName (active.windowTitle ("KV-7 Fuzz"));
            INFO (window.getName());

            juce::Font font (juce::FontOptions{});
            const auto shown = look.titleShown (window.getName(), font, bar, room.getWidth());
            // Only the preset's part must be whole; what follows it in the title may be shortened
            // or dropped.
            const auto name = juce::String (preset.name.data(), preset.name.size()) + (edited ? " (edited)" : "");
            CHECK (shown.startsWith (name));
            INFO ("shown as \"" << shown << "\" at " << font.getHeight());
            // Squeezed at most so far, so not cut short.
            CHECK (juce::GlyphArrangement::getStringWidth (font, shown) * PedalWindowTitleLook::leastTitleScale
                   <= static_cast<float> (room.getWidth()));

            // Drawn, its letters stay clear of the buttons.
            juce::Image image (juce::Image::RGB, window.getWidth(), bar, true);
            juce::Graphics g (image);
            // The whole width is offered as title space, so keeping to the room is up to the look
            // itself. Only the bar is painted, not the buttons, so they cannot be mistaken for
            // letters.
            look.drawDocumentWindowTitleBar (window, g, window.getWidth(), bar, 0, window.getWidth(), nullptr, false);
            // The corner stands for the bar's colour, which must be flat: a gradient or a border
            // would be counted as letters.
            const auto background = image.getPixelAt (0, 0);
            auto inked = 0, outsideTheRoom = 0;
            // Each pixel unlike the background counts as ink, and also as outside if the room does
            // not contain it.
            for (int y = 0; y < bar; ++y)
                for (int x = 0; x < window.getWidth(); ++x)
                    if (image.getPixelAt (x, y) != background)
                        ++inked, outsideTheRoom += room.contains (x, y) ? 0 : 1;
            CHECK (outsideTheRoom == 0);
            // Without this, a title that was not drawn at all would pass the check above.
            CHECK (inked > 0);
        }

    // The window only borrows the look, so it lets go of it before the locals are destroyed.
    window.setLookAndFeel (nullptr);
}
