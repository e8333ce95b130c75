// The app window's title bar, which names the preset the pedal plays.
//
// JUCE 8's standalone window (juce_StandaloneFilterWindow.h) puts its
// Options button at the left of its title bar, but tells the look-and-feel
// that the title may use the whole bar but the window's own buttons, so
// DocumentWindow centres the title under the Options button: a title longer
// than the app's name runs under it. This look draws the title between the
// title bar's buttons on the left (Options) and those on the right; a title
// too long for that loses its last parts (" – KV-7 Fuzz"), then is drawn
// smaller, then squeezed a little, then cut short.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kv7
{

class PedalWindowTitleLook final : public juce::LookAndFeel_V4
{
public:
    ~PedalWindowTitleLook() override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow& window,
                                     juce::Graphics& g,
                                     int width,
                                     int height,
                                     int titleSpaceX,
                                     int titleSpaceWidth,
                                     const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

    // Where the title goes in a title bar of this width and height: clear of
    // every button the window has in its bar.
    static juce::Rectangle<int> titleArea (juce::DocumentWindow& window, int width, int height);

    // The part of the title shown in that much room, and the font it is
    // shown in, for a bar of that height; it is squeezed as far as this
    // where it is still too wide, and beyond that cut short.
    juce::String titleShown (const juce::String& title, juce::Font& font, int height, int room) const;
    static constexpr float leastTitleScale = 0.85f;
};

} // namespace kv7
