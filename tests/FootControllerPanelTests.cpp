// The foot controller panel as a player reads it on stage: drawn by its own
// code into an image at the desktop's scales 1 and 2, each text measured
// against the pixels behind it (WCAG's contrast of relative luminances), each
// part clear of the others, each text in its room; and what it says and shows
// when a controller is taken from another control, learnt or picked.
#include "FootControllerPanel.h"
#include "ProcessorHelpers.h"

#include <catch2/catch.hpp>

#include <iostream>

using namespace kv7;

namespace
{
// WCAG 2's AA level for body text, and the least room between two parts
// (and between a part and the panel's frame) in the panel's pixels.
constexpr double leastContrast = 4.5;
constexpr int leastGap = 4, frameRoom = 10;

double linear (juce::uint8 channel)
{
    const auto c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

double luminance (juce::Colour c)
{
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// A part that carries text, and the colours its text is drawn in.
struct Text
{
    juce::Component* part;
    std::vector<int> colourIds;
    juce::String text;
};

std::vector<Text> textsOf (juce::Component& panel)
{
    std::vector<Text> texts;
    for (auto* part : panel.getChildren())
    {
        if (! part->isVisible())
            continue;
        if (auto* label = dynamic_cast<juce::Label*> (part))
            texts.push_back ({ part, { juce::Label::textColourId }, label->getText() });
        else if (auto* box = dynamic_cast<juce::ComboBox*> (part))
            texts.push_back ({ part, { juce::ComboBox::textColourId }, box->getText() });
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (part))
            texts.push_back ({ part, { juce::ToggleButton::textColourId }, toggle->getButtonText() });
        else if (auto* button = dynamic_cast<juce::TextButton*> (part))
            texts.push_back ({ part,
                               { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId },
                               button->getButtonText() });
    }
    return texts;
}

juce::Image draw (juce::Component& panel, float scale)
{
    return panel.createComponentSnapshot (panel.getLocalBounds(), true, scale);
}

struct Measured
{
    double ratio = 0.0;
    juce::Rectangle<int> inked; // the text's pixels, in the image's
};

// The text's pixels are those that change when its colour is taken away;
// the colour it is drawn in is the one of them that stands out most from
// what is behind it, and its contrast the least against any pixel behind it.
Measured measure (juce::Component& panel, const Text& text, float scale, const juce::Image& shown)
{
    for (const auto id : text.colourIds)
        text.part->setColour (id, juce::Colours::transparentBlack);
    const auto behind = draw (panel, scale);
    for (const auto id : text.colourIds)
        text.part->removeColour (id);

    std::vector<juce::Point<int>> inked;
    juce::Colour ink;
    double inkContrast = 0.0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (const auto pixel = shown.getPixelAt (x, y); pixel != behind.getPixelAt (x, y))
            {
                inked.push_back ({ x, y });
                if (const auto c = contrast (pixel, behind.getPixelAt (x, y)); c > inkContrast)
                    inkContrast = c, ink = pixel;
            }

    Measured result;
    if (inked.empty())
        return result;

    result.ratio = inkContrast;
    result.inked = { inked.front(), inked.front() };
    for (const auto p : inked)
    {
        result.ratio = std::min (result.ratio, contrast (ink, behind.getPixelAt (p.x, p.y)));
        result.inked = result.inked.getUnion ({ p.x, p.y, 1, 1 });
    }
    return result;
}

juce::String nameOf (const Text& text)
{
    return "\"" + text.text + "\" (" + typeid (*text.part).name() + " at " + text.part->getBounds().toString() + ")";
}

// Whether a label's text has the room its font needs, unsqueezed.
bool fits (const juce::Label& label, const juce::String& text)
{
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto font = label.getFont();
    juce::GlyphArrangement layout;
    layout.addJustifiedText (font, text, 0.0f, font.getAscent(), area.getWidth(), juce::Justification::left);
    const auto laidOut = layout.getBoundingBox (0, -1, true);
    const auto lines = std::max (1, static_cast<int> (area.getHeight() / font.getHeight()));
    return laidOut.getRight() <= area.getWidth()
           && laidOut.getHeight() <= static_cast<float> (lines) * font.getHeight();
}

std::vector<juce::TextButton*> learnButtons (juce::Component& panel)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* part : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (part);
            button != nullptr && button->getButtonText() == "Learn")
            buttons.push_back (button);
    return buttons;
}

// The controller lists, in the order of the controls (footswitch, sustain,
// tone, volume): the boxes that offer CC 0.
std::vector<juce::ComboBox*> controllerBoxes (juce::Component& panel)
{
    std::vector<juce::ComboBox*> boxes;
    for (auto* part : panel.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (part))
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i) == "CC 0")
                {
                    boxes.push_back (box);
                    break;
                }
    return boxes;
}

// Chooses the item as a player's click does, its change heard at once.
void choose (juce::ComboBox& box, const juce::String& item)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == item)
            box.setSelectedItemIndex (i, juce::sendNotificationSync);
}

struct PanelFixture
{
    PanelFixture() { panel.setVisible (true); }

    Kv7Processor pedal;
    FootController controller{ pedal };
    FootController::Input input{ controller };
    FootControllerPanel panel{ controller };

    void play (std::vector<std::uint8_t> bytes) { input.take (bytes.data(), bytes.size()); }
};
} // namespace

TEST_CASE ("the foot controller panel: every text at 4.5:1 or more against what is behind it, at scale 1 and 2, "
           "nothing touching, each text in its room",
           "[footcontroller][panel]")
{
    PanelFixture f;

    // The panel in the states a player sees: as it opens, having said that
    // a controller was taken from another control, and learning (the button
    // lit, the panel saying what to do).
    const std::function<void()> states[] = {
        [] {},
        [&]
        {
            f.controller.learn (ControlTarget::footswitch);
            f.play ({ 0xb0, 127, 127 });
            f.panel.refresh();
            f.controller.learn (ControlTarget::sustain);
            f.play ({ 0xb0, 127, 0 });
            f.panel.refresh();
        },
        [&]
        {
            learnButtons (f.panel).front()->onClick();
            f.panel.refresh();
        },
    };

    double leastAt[] = { 100.0, 100.0 };
    juce::String leastWhere[2];
    for (const auto& state : states)
    {
        state();

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto shown = draw (f.panel, scale);
            const auto index = scale > 1.5f ? 1 : 0;

            for (const auto& text : textsOf (f.panel))
            {
                if (text.text.isEmpty())
                    continue;
                INFO ("at scale " << scale << ", " << nameOf (text));
                const auto measured = measure (f.panel, text, scale, shown);
                REQUIRE (! measured.inked.isEmpty());
                CHECK (measured.ratio >= leastContrast);
                if (measured.ratio < leastAt[index])
                    leastAt[index] = measured.ratio, leastWhere[index] = text.text;

                INFO ("its pixels " << measured.inked.toString() << " stay inside its part");
                const auto part = (text.part->getBounds().toFloat() * scale).getSmallestIntegerContainer();
                CHECK (part.contains (measured.inked));
            }
        }

        for (const auto& text : textsOf (f.panel))
        {
            INFO (nameOf (text));
            if (auto* label = dynamic_cast<juce::Label*> (text.part))
                CHECK (fits (*label, text.text));
            if (auto* box = dynamic_cast<juce::ComboBox*> (text.part))
                if (auto* shownIn = dynamic_cast<juce::Label*> (box->getChildComponent (0)))
                    for (int i = 0; i < box->getNumItems(); ++i)
                        CHECK (fits (*shownIn, box->getItemText (i)));
        }
    }

    const auto parts = f.panel.getChildren();
    for (auto* part : parts)
    {
        INFO (typeid (*part).name() << " at " << part->getBounds().toString());
        CHECK (f.panel.getLocalBounds().reduced (frameRoom).contains (part->getBounds()));
        for (auto* other : parts)
            if (other != part)
            {
                INFO ("and " << typeid (*other).name() << " at " << other->getBounds().toString());
                CHECK (! part->getBounds().expanded (leastGap).intersects (other->getBounds()));
            }
    }

    // The figures, for the record.
    for (const auto index : { 0, 1 })
        std::cout << "foot controller panel at scale " << index + 1 << ": least text contrast "
                  << juce::String (leastAt[index], 2) << ":1 (\"" << leastWhere[index] << "\")\n";
}

TEST_CASE ("the foot controller panel: a controller learnt or picked from another control says so, and that "
           "control shows none, and the value moved while learning plays the pedal",
           "[footcontroller][panel]")
{
    PanelFixture f;
    const auto boxes = controllerBoxes (f.panel);
    REQUIRE (boxes.size() == 4);
    CHECK (boxes[3]->getText() == "CC 83");

    SECTION ("learnt")
    {
        learnButtons (f.panel)[1]->onClick(); // Sustain's, as a click runs it
        CHECK (f.controller.learning() == ControlTarget::sustain);
        CHECK (f.panel.message().contains ("Sustain"));

        // Volume's pedal, moved to 100.
        f.play ({ 0xb0, 83, 100 });
        f.panel.refresh();
        CHECK (boxes[1]->getText() == "CC 83");
        CHECK (boxes[3]->getText() == "None");
        CHECK (f.panel.message() == "CC 83 now plays Sustain. Volume had it, and now has none.");
        CHECK (kv7test::parameterValue (f.pedal, ParamIDs::sustain)
               == Approx (f.pedal.parameters.getParameter (ParamIDs::sustain)->convertFrom0to1 (100.0f / 127.0f)));
        CHECK (kv7test::parameterValue (f.pedal, ParamIDs::volume) == Approx (defaultKnobs.volume));
    }

    SECTION ("picked from the list")
    {
        choose (*boxes[2], "CC 80"); // Tone's list, the footswitch's controller
        CHECK (boxes[2]->getText() == "CC 80");
        CHECK (boxes[0]->getText() == "None");
        CHECK (f.panel.message() == "CC 80 now plays Tone. The footswitch had it, and now has none.");
        CHECK (f.controller.mapping().controllerFor (ControlTarget::footswitch) == noController);
    }

    SECTION ("a channel chosen is the mapping's")
    {
        juce::ComboBox* channels = nullptr;
        for (auto* part : f.panel.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (part); box != nullptr && box->getItemText (0) == "Any")
                channels = box;
        REQUIRE (channels != nullptr);
        CHECK (channels->getText() == "Any");
        choose (*channels, "7");
        CHECK (f.controller.mapping().channel == 7);
    }
}
