/*
 * Gives the panel its colours, fonts and drawn shapes. The constructor sets a colour for each kind
 * of control, which JUCE looks up when it draws them; the overrides replace the drawing of button
 * backgrounds and toggle buttons, and the choice of fonts. A button's toggle state decides whether
 * it looks lit, so the panel lights one by setting that state. The background and the two fonts
 * are static, as they need nothing from an instance.
 */
#include "FootControllerPanelLook.h"

#include "PedalPalette.h"

namespace kv7
{
namespace
{
using palette::cream;
using palette::ink;

// Sets the size of all the lettering here and, through drawToggleButton, of the tick box.
constexpr float fontHeight = 15.0f;
constexpr float cornerSize = 5.0f;

// How far the metal behind the controls darkens towards the bottom right:
// less than the pedal's, whose darkest corner carries no lettering.
constexpr float metalDarkening = 0.2f;
} // namespace

FootControllerPanelLook::FootControllerPanelLook()
{
    setColour (juce::ResizableWindow::backgroundColourId, palette::surround);
    setColour (juce::Label::textColourId, ink);

    setColour (juce::ComboBox::backgroundColourId, cream);
    setColour (juce::ComboBox::textColourId, ink);
    setColour (juce::ComboBox::outlineColourId, ink);
    setColour (juce::ComboBox::arrowColourId, ink);
    setColour (juce::ComboBox::focusedOutlineColourId, ink);

    setColour (juce::PopupMenu::backgroundColourId, cream);
    setColour (juce::PopupMenu::textColourId, ink);
    // The highlighted item swaps the two colours of the others, so the lettering keeps the same
    // contrast.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ink);
    setColour (juce::PopupMenu::highlightedTextColourId, cream);

    setColour (juce::TextButton::buttonColourId, palette::capLight);
    setColour (juce::TextButton::textColourOffId, cream);
    // The On pair is used while the toggle state is set; the Off text and plain button colour
    // serve the rest of the time.
    setColour (juce::TextButton::buttonOnColourId, palette::ledLit);
    setColour (juce::TextButton::textColourOnId, ink);

    setColour (juce::ToggleButton::textColourId, ink);
    setColour (juce::ToggleButton::tickColourId, ink);
    // The V4 look draws the tick box's outline in this colour even on an enabled button, so it is
    // ink like the tick.
    setColour (juce::ToggleButton::tickDisabledColourId, ink);
}

FootControllerPanelLook::~FootControllerPanelLook() = default;

void FootControllerPanelLook::paintPanel (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // Fills the whole area first, because the rounded body leaves the corners and a border of 5
    // pixels uncovered.
    g.fillAll (palette::surround);

    const auto body = bounds.toFloat().reduced (5.0f);
    // A linear gradient from corner to corner. Its far end lies a fifth of the way to bodyDark: a
    // component of 200 against 100 would end at 180.
    g.setGradientFill (juce::ColourGradient (palette::bodyLight,
                                             body.getTopLeft(),
                                             palette::bodyLight.interpolatedWith (palette::bodyDark, metalDarkening),
                                             body.getBottomRight(),
                                             false));
    g.fillRoundedRectangle (body, 18.0f);
    g.setColour (palette::bodyOutline);
    g.drawRoundedRectangle (body, 18.0f, 1.5f);
}

juce::Font FootControllerPanelLook::nameFont() { return juce::Font (juce::FontOptions (fontHeight, juce::Font::bold)); }

juce::Font FootControllerPanelLook::textFont() { return juce::Font (juce::FontOptions (fontHeight)); }

void FootControllerPanelLook::drawButtonBackground (
    juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // Half a pixel in, so that the outline, 1 pixel wide and centred on this edge, stays inside
    // the button instead of being cut off.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // A cap lit from the top left, as the knobs' are; the lit one flat, as
    // the LED's lens.
    const auto light = highlighted || down ? backgroundColour.brighter (0.15f) : backgroundColour;
    // A lit button gets the same colour at both ends of the gradient, which makes it flat; the
    // others fall off to capDark.
    const auto lit = button.getToggleState();
    g.setGradientFill (juce::ColourGradient (light,
                                             bounds.getTopLeft(),
                                             lit ? light : palette::capDark,
                                             bounds.getBottomRight(),
                                             false));
    g.fillRoundedRectangle (bounds, cornerSize);

    // The outline turns cream on the button with the keyboard focus, which shows where a key press
    // will go.
    g.setColour (button.hasKeyboardFocus (true) ? cream : ink);
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
}

// The button's height is ignored, so its text stays the size of the names beside it.
juce::Font FootControllerPanelLook::getTextButtonFont (juce::TextButton&, int) { return nameFont(); }

juce::Font FootControllerPanelLook::getComboBoxFont (juce::ComboBox&) { return textFont(); }

juce::Font FootControllerPanelLook::getPopupMenuFont() { return textFont(); }

void FootControllerPanelLook::drawToggleButton (juce::Graphics& g,
                                                juce::ToggleButton& button,
                                                bool highlighted,
                                                bool down)
{
    // 15 * 1.1 gives a box of 16.5; in a button 32 high it starts at (32 - 16.5) / 2 = 7.75, which
    // centres it.
    const auto tickSize = fontHeight * 1.1f;
    drawTickBox (g,
                 button,
                 2.0f,
                 (static_cast<float> (button.getHeight()) - tickSize) * 0.5f,
                 tickSize,
                 tickSize,
                 button.getToggleState(),
                 button.isEnabled(),
                 highlighted,
                 down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (textFont());
    // The text starts 10 past the box's width; as the box itself starts at 2, about 8 pixels stay
    // clear between them. The last argument turns off the ellipsis for text that is too long.
    g.drawText (button.getButtonText(),
                button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickSize) + 10),
                juce::Justification::centredLeft,
                false);
}

} // namespace kv7
