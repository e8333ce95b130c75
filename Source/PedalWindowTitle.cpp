#include "PedalWindowTitle.h"

namespace kv7
{
namespace
{
// The room kept between the title and a button beside it.
constexpr int buttonGap = 8;

// The title's letters as high as LookAndFeel_V4's, in the bar's height, and
// as small as they may be made to fit.
constexpr float titleHeight = 0.65f, leastTitleHeight = 0.5f, heightStep = 0.05f;

// Between a title's parts, the first the most telling ("Classic Lead – KV-7
// Fuzz").
const juce::String partSeparator (juce::CharPointer_UTF8 (" \xe2\x80\x93 "));
} // namespace

PedalWindowTitleLook::~PedalWindowTitleLook() = default;

juce::Rectangle<int> PedalWindowTitleLook::titleArea (juce::DocumentWindow& window, int width, int height)
{
    auto left = 0, right = width;

    for (auto* child : window.getChildren())
    {
        const auto bounds = child->getBounds();
        if (dynamic_cast<juce::Button*> (child) == nullptr || ! child->isVisible() || bounds.getY() >= height)
            continue;

        if (bounds.getCentreX() < width / 2)
            left = std::max (left, bounds.getRight() + buttonGap);
        else
            right = std::min (right, bounds.getX() - buttonGap);
    }

    return { left, 0, std::max (0, right - left), height };
}

juce::String PedalWindowTitleLook::titleShown (const juce::String& title, juce::Font& font, int height, int room) const
{
    const auto fontOf = [&] (float share)
    { return withDefaultMetrics (juce::FontOptions (static_cast<float> (height) * share, juce::Font::plain)); };
    const auto fits = [&] (const juce::Font& f, const juce::String& text)
    { return juce::GlyphArrangement::getStringWidth (f, text) <= static_cast<float> (room); };

    // A title too long for its room loses its last parts, then its letters
    // are made smaller, before it is squeezed and cut.
    auto shown = title;
    while (shown.contains (partSeparator) && ! fits (fontOf (leastTitleHeight), shown))
        shown = shown.upToLastOccurrenceOf (partSeparator, false, false);

    font = fontOf (titleHeight);
    for (auto share = titleHeight - heightStep; share >= leastTitleHeight - heightStep / 2 && ! fits (font, shown);
         share -= heightStep)
        font = fontOf (share);

    return shown;
}

void PedalWindowTitleLook::drawDocumentWindowTitleBar (
    juce::DocumentWindow& window, juce::Graphics& g, int width, int height, int, int, const juce::Image*, bool)
{
    if (width * height == 0)
        return;

    // As LookAndFeel_V4 draws it, but for where the title goes and how it fits.
    g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::widgetBackground));
    g.fillAll();

    const auto area = titleArea (window, width, height);
    juce::Font font (juce::FontOptions{});
    const auto title = titleShown (window.getName(), font, height, area.getWidth());

    g.setFont (font);
    g.setColour (window.isColourSpecified (juce::DocumentWindow::textColourId)
                     ? window.findColour (juce::DocumentWindow::textColourId)
                     : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    g.drawFittedText (title, area, juce::Justification::centred, 1, leastTitleScale);
}

} // namespace kv7
