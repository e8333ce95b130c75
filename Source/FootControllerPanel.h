// The app's window onto its MIDI foot controller: which controller plays the
// footswitch and each knob (picked from a list, or learnt: press Learn, then
// move the controller), the footswitch's kind, and whether Program Change
// picks the factory presets. Changes take effect, and are kept, at once.
#pragma once

#include "FootController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kv7
{

class FootControllerPanel final : public juce::Component, private juce::Timer
{
public:
    explicit FootControllerPanel (FootController& controllerToEdit);
    ~FootControllerPanel() override;

    void resized() override;

    // Opens the panel in a window of its own over the given component.
    static void show (FootController& controller, juce::Component* over);

private:
    struct Row
    {
        juce::Label name;
        juce::ComboBox controller;
        juce::TextButton learn;
    };

    void timerCallback() override;
    void showMapping();
    void edit (const std::function<void (FootControllerMapping&)>& change);

    FootController& footController;
    std::array<Row, numControlTargets> rows;
    juce::Label modeName;
    juce::ComboBox footswitchMode;
    juce::ToggleButton programs;
    juce::TextButton defaults;
    juce::Label hint;

    JUCE_DECLARE_NON_COPYABLE (FootControllerPanel)
};

} // namespace kv7
