// The foot controller panel's look: the pedal's own, so the window beside it
// reads as part of it. Its lettering in the pedal's ink on the light metal,
// its lists on cream like the knobs' pointers, its buttons the knobs' dark
// caps with cream lettering, lit the LED's red while they wait for the
// controller. Every pairing keeps text at 4.5:1 or more against what lies
// behind it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kv7
{

class FootControllerPanelLook final : public juce::LookAndFeel_V4
{
public:
    FootControllerPanelLook();
    ~FootControllerPanelLook() override;

    // The panel's face behind its controls: the pedal's metal, framed as its
    // enclosure is.
    static void paintPanel (juce::Graphics& g, juce::Rectangle<int> bounds);

    static juce::Font nameFont();
    static juce::Font textFont();

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
};

} // namespace kv7
