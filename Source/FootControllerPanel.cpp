#include "FootControllerPanel.h"

namespace kv7
{
namespace
{
constexpr int rowHeight = 28, margin = 12;
constexpr int noneItem = 1; // a ComboBox's item IDs start at 1: None, then CC 0 to 127

constexpr int itemFor (int controller) noexcept { return controller == noController ? noneItem : controller + 2; }
constexpr int controllerFor (int item) noexcept { return item == noneItem ? noController : item - 2; }

juce::String displayName (ControlTarget target)
{
    const auto name = targetName (target);
    return juce::String (name.data(), name.size()).substring (0, 1).toUpperCase()
           + juce::String (name.data(), name.size()).substring (1);
}

enum ModeItem
{
    latchingItem = 1,
    momentaryItem
};
} // namespace

FootControllerPanel::FootControllerPanel (FootController& controllerToEdit) : footController (controllerToEdit)
{
    for (const auto target : controlTargets)
    {
        auto& row = rows[static_cast<size_t> (target)];
        row.name.setText (displayName (target), juce::dontSendNotification);
        row.controller.addItem ("None", noneItem);
        for (int number = 0; number < numControllers; ++number)
            row.controller.addItem ("CC " + juce::String (number), itemFor (number));
        row.controller.onChange = [this, target, &row] {
            edit ([&] (FootControllerMapping& m)
                  { m.assign (target, controllerFor (row.controller.getSelectedId())); });
        };
        row.learn.setButtonText ("Learn");
        row.learn.onClick = [this, target]
        {
            footController.learn (footController.learning() == target ? std::nullopt
                                                                      : std::optional<ControlTarget> (target));
            showMapping();
        };
        addAndMakeVisible (row.name);
        addAndMakeVisible (row.controller);
        addAndMakeVisible (row.learn);
    }

    modeName.setText ("Footswitch kind", juce::dontSendNotification);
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
    programs.setButtonText ("Program Change 0 to 7 picks the factory presets");
    programs.onClick = [this]
    { edit ([this] (FootControllerMapping& m) { m.programsPickPresets = programs.getToggleState(); }); };
    defaults.setButtonText ("Defaults");
    defaults.onClick = [this] { edit ([] (FootControllerMapping& m) { m = {}; }); };
    hint.setText (
        "Any MIDI channel. Choose the MIDI input under Audio/MIDI Settings; through JACK, wire it to midi_in.",
        juce::dontSendNotification);
    hint.setFont (juce::FontOptions (13.0f));

    for (auto* part :
         std::initializer_list<juce::Component*>{ &modeName, &footswitchMode, &programs, &defaults, &hint })
        addAndMakeVisible (part);

    showMapping();
    setSize (440, margin * 2 + rowHeight * 8 + 8);
    startTimerHz (10);
}

FootControllerPanel::~FootControllerPanel()
{
    stopTimer();
    footController.learn (std::nullopt);
}

void FootControllerPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    const auto nextRow = [&] { return area.removeFromTop (rowHeight).reduced (0, 2); };

    for (auto& row : rows)
    {
        auto line = nextRow();
        row.name.setBounds (line.removeFromLeft (100));
        row.learn.setBounds (line.removeFromRight (130));
        row.controller.setBounds (line.withTrimmedRight (8));
    }

    auto modeLine = nextRow();
    modeName.setBounds (modeLine.removeFromLeft (100));
    footswitchMode.setBounds (modeLine);
    programs.setBounds (nextRow());
    defaults.setBounds (nextRow().removeFromRight (130));
    hint.setBounds (area);
}

void FootControllerPanel::show (FootController& controller, juce::Component* over)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new FootControllerPanel (controller));
    options.dialogTitle = "MIDI Foot Controller";
    options.componentToCentreAround = over;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void FootControllerPanel::timerCallback()
{
    // A learning ends on the message thread once a controller has moved.
    showMapping();
}

void FootControllerPanel::showMapping()
{
    const auto mapping = footController.mapping();
    const auto learning = footController.learning();

    for (const auto target : controlTargets)
    {
        auto& row = rows[static_cast<size_t> (target)];
        row.controller.setSelectedId (itemFor (mapping.controllerFor (target)), juce::dontSendNotification);
        row.learn.setButtonText (learning == target ? "Move a control..." : "Learn");
    }

    footswitchMode.setSelectedId (mapping.footswitchMode == FootswitchMode::momentary ? momentaryItem : latchingItem,
                                  juce::dontSendNotification);
    programs.setToggleState (mapping.programsPickPresets, juce::dontSendNotification);
}

void FootControllerPanel::edit (const std::function<void (FootControllerMapping&)>& change)
{
    auto mapping = footController.mapping();
    change (mapping);
    footController.setMapping (mapping);
    showMapping();
}

} // namespace kv7
