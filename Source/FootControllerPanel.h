// The app's window onto its MIDI foot controller: which controller plays the
// footswitch and each knob (picked from a list, or learnt: press Learn, then
// move the controller), the footswitch's kind, the MIDI channel listened to,
// and whether Program Change picks the factory presets. Changes take effect,
// and are kept, at once; a controller taken from another control says so.
#pragma once

#include "FootController.h"
#include "FootControllerPanelLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kv7
{

class FootControllerPanel final : public juce::Component, private juce::Timer
{
public:
    explicit FootControllerPanel (FootController& controllerToEdit);
    ~FootControllerPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Opens the panel in a window of its own over the given component.
    static void show (FootController& controller, juce::Component* over);

    // Brings the panel up to date with the controller (the timer does this
    // ten times a second): a learning that ended, a mapping set elsewhere.
    void refresh();

    // What the panel last said about the mapping (a controller learnt or
    // taken from another control); empty when there is nothing to say.
    juce::String message() const { return news.getText(); }

private:
    struct Row
    {
        juce::Label name;
        juce::ComboBox controller;
        juce::TextButton learn;
    };

    void timerCallback() override { refresh(); }
    void showMapping();
    void edit (const std::function<void (FootControllerMapping&)>& change);
    void say (const juce::String& text);
    void sayAssigned (ControlTarget target, int controller, std::optional<ControlTarget> takenFrom);

    FootController& footController;
    // Declared before the parts it draws, so it goes after them.
    FootControllerPanelLook look;
    std::array<Row, numControlTargets> rows;
    juce::Label modeName, channelName;
    juce::ComboBox footswitchMode, channel;
    juce::ToggleButton programs;
    juce::Label news, hint;
    juce::TextButton defaults;
    unsigned learntSeen = 0;
    int nameColumnWidth = 0;

    JUCE_DECLARE_NON_COPYABLE (FootControllerPanel)
};

} // namespace kv7
