/*
 * Shows the foot controller's mapping in a window and lets the player change it. The mapping lives
 * in the FootController; the panel keeps no copy, only the count of learnings it has already
 * reported. A change by the player goes through edit, which reads the mapping, alters it, sets it
 * and shows the result. In the other direction a timer calls refresh, which picks up finished
 * learnings and shows the mapping again. Showing it sends no notifications, so the two paths do
 * not set each other off.
 */
#include "FootControllerPanel.h"

#include "PedalPalette.h"

namespace kv7
{
namespace
{
// Sized for a stage: a control a foot's distance away, nothing touching.
constexpr int margin = 22, rowHeight = 32, rowGap = 8, columnGap = 12;
constexpr int learnWidth = 160, channelWidth = 110, controllerWidth = 220;
constexpr int newsLines = 2, hintLines = 2, lineHeight = 20;

// A ComboBox's item IDs start at 1: None, then CC 0 to 127.
constexpr int noneItem = 1;
// CC 0 is item 2, CC 80 is item 82 and CC 127 is item 129. The function below undoes this, so the
// two must change together.
constexpr int itemFor (int controller) noexcept { return controller == noController ? noneItem : controller + 2; }
constexpr int controllerFor (int item) noexcept { return item == noneItem ? noController : item - 2; }

// Any channel, then 1 to 16.
constexpr int channelItem (int channel) noexcept { return channel + 1; }
// The inverse of channelItem: item 1 is anyChannel (0), item 17 is channel 16.
constexpr int channelFor (int item) noexcept { return item - 1; }

// Starts at 1 because a ComboBox uses ID 0 for nothing selected.
enum ModeItem
{
    latchingItem = 1,
    momentaryItem
};

constexpr auto learnText = "Learn", learningText = "Move a control...";

// Raises the first letter alone and leaves the rest, so "the footswitch" becomes "The footswitch";
// empty text stays empty.
juce::String sentenceStarting (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String displayName (ControlTarget target)
{
    // A string_view need not end in a zero, so the String is built from the pointer and the
    // length.
    const auto name = targetName (target);
    return sentenceStarting (juce::String (name.data(), name.size()));
}

// The target as a sentence names it: "the footswitch", "Sustain".
juce::String inProse (ControlTarget target)
{
    const auto name = targetName (target);
    return target == ControlTarget::footswitch ? "the " + juce::String (name.data(), name.size())
                                               : displayName (target);
}

juce::String controllerName (int controller)
{
    return controller == noController ? juce::String ("None") : "CC " + juce::String (controller);
}

juce::String channelText (int channel) { return channel == anyChannel ? juce::String ("Any") : juce::String (channel); }

// A label of the panel's lettering that is never squeezed to fit: the panel
// is laid out so that each text has its room.
void setUp (juce::Label& label, const juce::String& text, const juce::Font& font)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setMinimumHorizontalScale (1.0f);
    label.setJustificationType (juce::Justification::centredLeft);
}
} // namespace

FootControllerPanel::FootControllerPanel (FootController& controllerToEdit) : footController (controllerToEdit)
{
    // The component keeps a bare pointer to the look, which the parts added below use as well; the
    // destructor has to clear it.
    setLookAndFeel (&look);

    for (const auto target : controlTargets)
    {
        // The target's enum value is its index. The callbacks below may keep a reference to the
        // row, because the array is a member of fixed size and the panel cannot be copied.
        auto& row = rows[static_cast<size_t> (target)];
        setUp (row.name, displayName (target), FootControllerPanelLook::nameFont());
        row.controller.addItem (controllerName (noController), noneItem);
        for (int number = 0; number < numControllers; ++number)
            row.controller.addItem (controllerName (number), itemFor (number));
        // Runs when the player picks an item. The change is applied inside the call to edit, so
        // takenFrom is filled by the time the sentence is put together.
        row.controller.onChange = [this, target, &row]
        {
            const auto controller = controllerFor (row.controller.getSelectedId());
            std::optional<ControlTarget> takenFrom;
            edit ([&] (FootControllerMapping& m) { takenFrom = m.assign (target, controller); });
            sayAssigned (target, controller, takenFrom);
        };
        row.learn.setButtonText (learnText);
        row.learn.onClick = [this, target]
        {
            // Read before learn is called, since that call changes what learning returns. A press
            // on the waiting button stops the learning; a press on another row's button asks for
            // that target instead.
            const auto stop = footController.learning() == target;
            footController.learn (stop ? std::nullopt : std::optional<ControlTarget> (target));
            say (stop ? juce::String()
                      : "Move the controller that is to play " + inProse (target)
                            + ", or press the button again to stop.");
            // Changes the button's text and lit state at once rather than at the timer's next
            // tick.
            showMapping();
        };
        addAndMakeVisible (row.name);
        addAndMakeVisible (row.controller);
        addAndMakeVisible (row.learn);
    }

    setUp (modeName, "Footswitch kind", FootControllerPanelLook::nameFont());
    footswitchMode.addItem ("Latching (down: on, up: bypassed)", latchingItem);
    footswitchMode.addItem ("Momentary (each press switches)", momentaryItem);
    footswitchMode.onChange = [this]
    {
        edit (
            [this] (FootControllerMapping& m)
            {
                m.footswitchMode = footswitchMode.getSelectedId() == momentaryItem ? FootswitchMode::momentary
                                                                                   : FootswitchMode::latching;
            });
    };

    setUp (channelName, "MIDI channel", FootControllerPanelLook::nameFont());
    // anyChannel is 0, so the loop adds "Any" first and then 1 to 16, seventeen items in all.
    for (int c = anyChannel; c <= numChannels; ++c)
        channel.addItem (channelText (c), channelItem (c));
    channel.onChange = [this]
    { edit ([this] (FootControllerMapping& m) { m.channel = channelFor (channel.getSelectedId()); }); };

    programs.setButtonText ("Program Change 0 to 7 picks the factory presets");
    // A ToggleButton flips its state before it calls onClick, so the state read here is already
    // the new one.
    programs.onClick = [this]
    { edit ([this] (FootControllerMapping& m) { m.programsPickPresets = programs.getToggleState(); }); };

    setUp (news, {}, FootControllerPanelLook::nameFont());
    news.setJustificationType (juce::Justification::topLeft);
    setUp (hint,
           "Choose the MIDI input under Options > Audio/MIDI Settings; through JACK, wire it to the "
           "app's midi_in port.",
           FootControllerPanelLook::textFont());
    hint.setJustificationType (juce::Justification::topLeft);

    defaults.setButtonText ("Defaults");
    defaults.onClick = [this]
    {
        // An empty initialiser brings back the struct's own defaults: controllers 80 to 83, a
        // latching footswitch, Program Change on and any channel.
        edit ([] (FootControllerMapping& m) { m = {}; });
        // Clears the last sentence, which may no longer be true of the default mapping.
        say ({});
    };

    for (auto* part : std::initializer_list<juce::Component*>{ &modeName,
                                                               &footswitchMode,
                                                               &channelName,
                                                               &channel,
                                                               &programs,
                                                               &news,
                                                               &hint,
                                                               &defaults })
        addAndMakeVisible (part);

    // Counts the learnings finished before the panel opened as seen; otherwise the first refresh
    // would announce an old one as news.
    learntSeen = footController.numLearnt();
    showMapping();

    // The names' column is as wide as the widest name.
    auto nameWidth = 0;
    // The border is added because a label draws its text inside it; without it the widest name
    // would not fit. The rows are listed by index, so a new target has to be added here too.
    for (const auto* label : { &rows[0].name, &rows[1].name, &rows[2].name, &rows[3].name, &modeName, &channelName })
        nameWidth = std::max (nameWidth,
                              juce::GlyphArrangement::getStringWidthInt (label->getFont(), label->getText())
                                  + label->getBorderSize().getLeftAndRight());

    // Comes to nameWidth + 448. Once resized has taken the margins, the name, the gaps and the
    // Learn button from a row, the controller list is left with its 220.
    const auto width = margin + nameWidth + columnGap + controllerWidth + columnGap + learnWidth + margin;
    const auto height =
        margin + 7 * (rowHeight + rowGap) + (newsLines + hintLines) * lineHeight + rowGap + rowHeight + margin;
    // Has to be set before setSize, which calls resized straight away, and resized reads it. Left
    // at 0, the names would get no width.
    nameColumnWidth = nameWidth;
    setSize (width, height);
    startTimerHz (10);
}

FootControllerPanel::~FootControllerPanel()
{
    stopTimer();
    // Calls off a learning still waiting, as the FootController outlives the panel and would
    // otherwise go on waiting after the window has closed.
    footController.learn (std::nullopt);
    // The look is a member and is destroyed before the Component base, so the pointer to it must
    // be gone by then.
    setLookAndFeel (nullptr);
}

void FootControllerPanel::paint (juce::Graphics& g) { FootControllerPanelLook::paintPanel (g, getLocalBounds()); }

void FootControllerPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // Each call cuts a row of 32 and a gap of 8 off the top of area, so the order of the calls is
    // the order on the screen.
    const auto nextRow = [&]
    {
        auto row = area.removeFromTop (rowHeight);
        area.removeFromTop (rowGap);
        return row;
    };
    // Takes the line by reference and cuts the name and the gap from its left; what is left in the
    // line is for the control. It must therefore run before the line is used for anything else.
    const auto nameOf = [this] (juce::Rectangle<int>& line)
    {
        auto name = line.removeFromLeft (nameColumnWidth);
        line.removeFromLeft (columnGap);
        return name;
    };

    for (auto& row : rows)
    {
        auto line = nextRow();
        row.name.setBounds (nameOf (line));
        // The button is cut from the right first, so the list can simply fill what remains
        // between.
        row.learn.setBounds (line.removeFromRight (learnWidth));
        line.removeFromRight (columnGap);
        row.controller.setBounds (line);
    }

    auto modeLine = nextRow();
    modeName.setBounds (nameOf (modeLine));
    footswitchMode.setBounds (modeLine);

    auto channelLine = nextRow();
    channelName.setBounds (nameOf (channelLine));
    channel.setBounds (channelLine.removeFromLeft (channelWidth));

    programs.setBounds (nextRow());
    news.setBounds (area.removeFromTop (newsLines * lineHeight));
    area.removeFromTop (rowGap);
    hint.setBounds (area.removeFromTop (hintLines * lineHeight));
    area.removeFromTop (rowGap);
    defaults.setBounds (area.removeFromTop (rowHeight).removeFromRight (learnWidth));
}

void FootControllerPanel::show (FootController& controller, juce::Component* over)
{
    juce::DialogWindow::LaunchOptions options;
    // setOwned hands the panel to the dialog, which deletes it with the window. launchAsync
    // returns while the window is still open, so the FootController passed in must live longer
    // than the window.
    options.content.setOwned (new FootControllerPanel (controller));
    options.dialogTitle = "MIDI Foot Controller";
    options.dialogBackgroundColour = palette::surround;
    options.componentToCentreAround = over;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void FootControllerPanel::refresh()
{
    // A learning ends on the message thread once a controller has moved.
    footController.catchUp();

    // Any difference counts, so the counter may wrap round. If several learnings end between two
    // ticks, one sentence is said, for the one lastLearnt returns.
    if (footController.numLearnt() != learntSeen)
    {
        learntSeen = footController.numLearnt();
        if (const auto learnt = footController.lastLearnt())
            sayAssigned (learnt->target, learnt->controller, learnt->takenFrom);
    }

    // Done at every tick, learning or not, so that a mapping set elsewhere appears here too.
    showMapping();
}

void FootControllerPanel::showMapping()
{
    const auto mapping = footController.mapping();
    const auto learning = footController.learning();

    for (const auto target : controlTargets)
    {
        auto& row = rows[static_cast<size_t> (target)];
        // Without dontSendNotification each refresh could run onChange, which would set the
        // mapping again and replace the news with a sentence about a change nobody made.
        row.controller.setSelectedId (itemFor (mapping.controllerFor (target)), juce::dontSendNotification);
        // learning is an optional: when it is empty it equals no target, and every button goes
        // back to "Learn".
        row.learn.setButtonText (learning == target ? learningText : learnText);
        row.learn.setToggleState (learning == target, juce::dontSendNotification);
    }

    footswitchMode.setSelectedId (mapping.footswitchMode == FootswitchMode::momentary ? momentaryItem : latchingItem,
                                  juce::dontSendNotification);
    channel.setSelectedId (channelItem (mapping.channel), juce::dontSendNotification);
    programs.setToggleState (mapping.programsPickPresets, juce::dontSendNotification);
}

// Starts from the mapping as it is now, not as last shown, so a change made elsewhere since the
// last tick is kept. Showing it afterwards turns a row that has just lost its controller to "None"
// at once.
void FootControllerPanel::edit (const std::function<void (FootControllerMapping&)>& change)
{
    auto mapping = footController.mapping();
    change (mapping);
    footController.setMapping (mapping);
    showMapping();
}

void FootControllerPanel::say (const juce::String& text) { news.setText (text, juce::dontSendNotification); }

// Giving tone CC 80 under the default mapping reads "CC 80 now plays Tone. The footswitch had it,
// and now has none."
void FootControllerPanel::sayAssigned (ControlTarget target, int controller, std::optional<ControlTarget> takenFrom)
{
    // Clearing a target takes a controller from no other, so takenFrom has nothing to add here.
    if (controller == noController)
    {
        say (sentenceStarting (inProse (target)) + " now has no controller.");
        return;
    }

    auto text = controllerName (controller) + " now plays " + inProse (target) + ".";
    if (takenFrom.has_value())
        text << " " << sentenceStarting (inProse (*takenFrom)) << " had it, and now has none.";
    say (text);
}

} // namespace kv7
