// The pedal editor: what a person sees, drawn by the real code into a real
// image, and what a hand does, delivered to the real handlers.
#include "EditorHelpers.h"

#include <catch2/catch.hpp>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

namespace
{
// The largest difference allowed in any one of red, green and blue, since colourDistance takes the
// worst channel and leaves alpha out. It absorbs the rounding between the renderer's gradient and
// the one computed here.
constexpr auto tolerance = 4;

const juce::Colour bodyTop{ 0xffe2e2e7 };
const juce::Colour bodyBottom{ 0xff5d5d64 };
const juce::Colour cream{ 0xfff3e2c7 };

// The bare body's colour at a pixel, taken at the pixel's centre, hence the added halves. For (8,
// 60) the offset from (5, 5) is (3.5, 55.5) along a line of (270, 390), so t = 22590 / 225000,
// about 0.10, and red falls from 226 to about 213.
juce::Colour bodyAt (int x, int y)
{
    return gradientAt ({ static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f },
                       bodyTop,
                       { 5.0f, 5.0f },
                       bodyBottom,
                       { 275.0f, 395.0f });
}

// Lays white at a tenth opacity over the colour, which moves each channel a tenth of the way to
// 255: 147 becomes about 158.
juce::Colour tinted (juce::Colour c) { return c.overlaidWith (juce::Colours::white.withAlpha (0.1f)); }

// Uses CHECK, not REQUIRE, so one wrong pixel is reported with both colours and the remaining
// pixels of the test are still looked at.
void checkPixel (const juce::Image& image, int x, int y, juce::Colour expected, int maxDistance = tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    INFO ("pixel (" << x << ", " << y << ") is " << describe (actual) << ", expected " << describe (expected));
    CHECK (colourDistance (actual, expected) <= maxDistance);
}

// Only red against green counts. The lit LED (255 against 81) passes and cream (243 against 226)
// does not, but the dark LED (87 against 18) passes too. To tell lit from dark, look at the glow
// beside the LED or compare the exact colour.
bool isRed (juce::Colour c) { return c.getRed() > c.getGreen() + 40; }

struct EditorFixture
{
    // A JUCE component starts out invisible and drops its repaint requests while it is, so without
    // this the repaint counts would stay at zero.
    EditorFixture() { editor.setVisible (true); }

    void setBypass (float value) { setParameter (processor, "bypass", value); }

    // Must stay declared before the editor: the editor is built from it and, as members are
    // destroyed in reverse order, is gone before the processor goes.
    Kv7Processor processor;
    Kv7Editor editor{ processor };
};

// Angles are in radians clockwise from straight up, as JUCE's rotary sliders measure them, so x
// takes the sine and y subtracts the cosine. From (62, 176), 15 px at 1.2 pi (216 degrees) gives
// (53.2, 188.1), which is pixel (53, 188), at the lower left.
juce::Point<int> pixelAt (juce::Point<float> centre, float distance, float angle)
{
    return { static_cast<int> (std::floor (centre.x + distance * std::sin (angle))),
             static_cast<int> (std::floor (centre.y - distance * std::cos (angle))) };
}
} // namespace

//==============================================================================
TEST_CASE ("the enclosure: background, body gradient, outline and upper panel", "[editor]")
{
    EditorFixture f;
    // Every coordinate in these tests is absolute and the snapshot is drawn at scale 1, so another
    // size would make the pixel checks meaningless; the test stops here instead.
    REQUIRE (f.editor.getWidth() == 280);
    REQUIRE (f.editor.getHeight() == 400);
    CHECK_FALSE (f.editor.isResizable());
    const auto image = drawEditor (f.editor);

    checkPixel (image, 1, 1, juce::Colour (0xff101013));
    checkPixel (image, 278, 200, juce::Colour (0xff101013));

    INFO ("the body runs light at its top left to dark at its bottom right");
    checkPixel (image, 8, 60, bodyAt (8, 60));
    checkPixel (image, 268, 330, bodyAt (268, 330));
    CHECK (brightness (image.getPixelAt (8, 60)) > brightness (image.getPixelAt (268, 330)) + 60);

    INFO ("the outline darkens the body's edge");
    // Over three pixels the gradient itself changes by less than one step, so a drop of 60 can
    // only come from the outline.
    CHECK (brightness (image.getPixelAt (5, 250)) < brightness (image.getPixelAt (8, 250)) - 60);

    INFO ("the upper panel lightens the body above the knobs, and ends at 11 + 0.42 x 390");
    checkPixel (image, 15, 100, tinted (bodyAt (15, 100)));
    // The panel's edge falls at 174.8, so rows 172 and 177 lie just either side of it. Here the
    // tint adds about 11 to red, well over the tolerance, so a panel ending too early or too late
    // fails one of the two checks.
    checkPixel (image, 260, 172, tinted (bodyAt (260, 172)));
    checkPixel (image, 260, 177, bodyAt (260, 177));
}

TEST_CASE ("four screws, each slot in its own direction", "[editor]")
{
    EditorFixture f;
    const auto image = drawEditor (f.editor);

    struct Screw
    {
        // The angle is in radians from the x axis, growing clockwise because y points down, unlike
        // the knob angles, which start from straight up.
        float cx, cy, angle;
    };

    for (const auto s :
         { Screw{ 22, 22, 0.6f }, Screw{ 258, 22, 2.1f }, Screw{ 22, 378, 1.2f }, Screw{ 258, 378, 2.8f } })
    {
        INFO ("screw at (" << s.cx << ", " << s.cy << ")");
        for (const auto side : { -3.0f, 3.0f })
        {
            // Samples 3 px from the centre, on both sides in turn. For the first screw, side 3
            // gives (24, 23) along the slot and (20, 24) a quarter turn away from it.
            const auto slot = image.getPixelAt (static_cast<int> (s.cx + side * std::cos (s.angle)),
                                                static_cast<int> (s.cy + side * std::sin (s.angle)));
            const auto head = image.getPixelAt (static_cast<int> (s.cx - side * std::sin (s.angle)),
                                                static_cast<int> (s.cy + side * std::cos (s.angle)));
            INFO ("along the slot " << describe (slot) << ", across it " << describe (head));
            // The two limits leave a gap between dark and light, so a slot turned by a quarter
            // would fail both checks instead of slipping through on a middle grey.
            CHECK (brightness (slot) < 125.0f);
            CHECK (brightness (head) > 150.0f);
        }
    }
}

TEST_CASE ("the LED is lit red with a glow when on, dark without glow when bypassed", "[editor]")
{
    EditorFixture f;

    const auto on = drawEditor (f.editor);
    checkPixel (on, 140, 108, juce::Colour (0xffff5147));
    // This point is 12 px left of the LED's centre, so red here is the glow and not the LED
    // itself.
    CHECK (isRed (on.getPixelAt (128, 108)));
    // The lit LED's own green is only 81, so a green above 200 shows the bright highlight up and
    // left of its centre.
    CHECK (on.getPixelAt (138, 105).getGreen() > 200);

    f.setBypass (1.0f);
    const auto bypassed = drawEditor (f.editor);
    checkPixel (bypassed, 140, 108, juce::Colour (0xff57120e));
    CHECK_FALSE (isRed (bypassed.getPixelAt (128, 108)));
    CHECK (bypassed.getPixelAt (138, 105).getGreen() < 100);
}

TEST_CASE ("where the pedal cannot play, the LED is dark and the footer says why, until it plays again", "[editor]")
{
    EditorFixture f;
    const auto playing = drawEditor (f.editor);

    // The Bypass parameter is not touched in this test, so the dark LED below comes from the
    // silence alone.
    f.editor.setSilence ("No audio device: the pedal is silent");
    const auto silent = drawEditor (f.editor);
    checkPixel (silent, 140, 108, juce::Colour (0xff57120e));
    CHECK_FALSE (isRed (silent.getPixelAt (128, 108)));
    // The footer's words give way to the reason, drawn in red.
    auto redInFooter = 0;
    // Counts pixels that are red now and were not while playing, so red already present in the
    // footer cannot help the test pass. The scan covers 264 by 36 pixels, which takes in both
    // footer lines.
    for (int y = 356; y < 392; ++y)
        for (int x = 8; x < 272; ++x)
            redInFooter += isRed (silent.getPixelAt (x, y)) && ! isRed (playing.getPixelAt (x, y)) ? 1 : 0;
    CHECK (redInFooter > 100);

    f.editor.setSilence ({});
    const auto again = drawEditor (f.editor);
    // The LED, its glow and one point in each footer line must return to exactly the earlier
    // pixels; no tolerance is needed because the same code draws both images.
    for (const juce::Point<int> p : { juce::Point<int> (140, 108), { 128, 108 }, { 140, 365 }, { 100, 383 } })
        CHECK (again.getPixelAt (p.x, p.y) == playing.getPixelAt (p.x, p.y));
}

TEST_CASE ("the footswitch cap drops 1.5 px when pressed while the bezel stays", "[editor]")
{
    EditorFixture f;
    const auto up = drawEditor (f.editor);
    f.setBypass (1.0f);
    const auto pressed = drawEditor (f.editor);

    // The four points lie 23 px below, above, left and right of the switch's centre at (140, 322).
    // They are compared exactly, so a bezel that moved with the cap would show.
    for (const auto p : { juce::Point<int>{ 140, 345 }, { 140, 299 }, { 117, 322 }, { 163, 322 } })
    {
        INFO ("bezel at (" << p.x << ", " << p.y << ")");
        CHECK (up.getPixelAt (p.x, p.y) == pressed.getPixelAt (p.x, p.y));
    }

    INFO ("the highlight's top and bottom rows move down with the cap");
    // Row 308 is brighter with the cap up and row 316 with it pressed. Checking both directions
    // rules out a cap that merely gets darker or lighter without moving.
    CHECK (brightness (up.getPixelAt (135, 308)) > brightness (pressed.getPixelAt (135, 308)) + 15);
    CHECK (brightness (pressed.getPixelAt (135, 316)) > brightness (up.getPixelAt (135, 316)) + 15);
}

TEST_CASE ("each knob's pointer and value arc follow its parameter", "[editor]")
{
    EditorFixture f;

    struct Knob
    {
        const char* id;
        float centreX;
    };

    // The sweep runs from 216 to 504 degrees, 288 in all, so position 0.5 lands on 360, straight
    // up, and the two ends mirror each other at the lower left and lower right.
    const auto startAngle = 1.2f * juce::MathConstants<float>::pi;
    const auto endAngle = 2.8f * juce::MathConstants<float>::pi;

    for (const auto knob : { Knob{ "sustain", 62.0f }, Knob{ "tone", 140.0f }, Knob{ "volume", 218.0f } })
    {
        const juce::Point<float> centre{ knob.centreX, 176.0f };

        for (const auto position : { 0.0f, 0.5f, 1.0f })
        {
            INFO (knob.id << " at " << position);
            setParameter (f.processor, knob.id, position);
            const auto image = drawEditor (f.editor);

            const auto pointerAngle = startAngle + position * (endAngle - startAngle);
            const auto tip = pixelAt (centre, 15.0f, pointerAngle);
            // Allows twice the usual difference because the pointer is narrow and its smoothed
            // edges can mix into the sampled pixel.
            checkPixel (image, tip.x, tip.y, cream, 8);

            // The pointer must also be absent from the other two positions, or a face with all
            // three marks painted on it would pass. Comparing floats with != is sound here because
            // both loops use the same literals.
            for (const auto other : { 0.0f, 0.5f, 1.0f })
                if (other != position)
                {
                    const auto elsewhere = pixelAt (centre, 15.0f, startAngle + other * (endAngle - startAngle));
                    CHECK (colourDistance (image.getPixelAt (elsewhere.x, elsewhere.y), cream) > 60);
                }

            // The arc shows only around the diagonals: upper left (315 deg)
            // is on the value side from 0.5 up, upper right (45 deg) from 1.
            const auto upperLeft = pixelAt (centre, 42.0f, 1.75f * juce::MathConstants<float>::pi);
            const auto upperRight = pixelAt (centre, 42.0f, 0.25f * juce::MathConstants<float>::pi);
            // Comparing the two truths tests presence and absence at once. On the 288 degree sweep
            // the upper left point sits at (315 - 216) / 288, about 0.34, and the upper right, a
            // full turn on at 405, at about 0.66. Position 0.5 therefore lights the first and not
            // the second.
            CHECK (isRed (image.getPixelAt (upperLeft.x, upperLeft.y)) == (position >= 0.5f));
            CHECK (isRed (image.getPixelAt (upperRight.x, upperRight.y)) == (position >= 1.0f));
        }
    }
}

//==============================================================================
namespace
{
// One run of glyphs as it was drawn; glyphs and positions run in parallel, one position for each
// glyph.
struct DrawnText
{
    std::vector<uint16_t> glyphs;
    std::vector<juce::Point<float>> positions;
    juce::Font font;
    juce::Colour colour;
};

// Renders as usual and writes down every run of glyphs with the font and
// colour it was drawn in.
class RecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // The glyph call carries no colour, so the fill is noted here for the runs that follow. The
    // base call has to stay, as it is what makes the renderer draw in that colour.
    void setFill (const juce::FillType& fill) override
    {
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
        colour = fill.colour;
    }

    void drawGlyphs (juce::Span<const uint16_t> glyphs,
                     juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);

        DrawnText text{ { glyphs.begin(), glyphs.end() }, {}, getFont(), colour };
        // Stores positions after the transform, so runs drawn by the editor and by reference() can
        // be compared in the same coordinates.
        for (auto p : positions)
            text.positions.push_back (p.transformedBy (transform));
        texts.push_back (text);
    }

    // Kept in drawing order, which the text test relies on when it compares by index.
    std::vector<DrawnText> texts;

private:
    juce::Colour colour;
};

struct ExpectedText
{
    juce::String text;
    juce::Colour colour;
    float fontHeight;
    bool bold;
    juce::Rectangle<int> box;
    juce::Justification justification;
};

// What drawText itself draws for the string, font, colour, box and
// justification the face is meant to use.
DrawnText reference (const ExpectedText& e)
{
    // The same size and software image type as the test's own image, so both sides go through the
    // same renderer.
    juce::Image image (juce::Image::ARGB, 280, 400, true, juce::SoftwareImageType());
    RecordingRenderer renderer (image);
    juce::Graphics g (renderer);
    g.setColour (e.colour);
    g.setFont (juce::Font (juce::FontOptions (e.fontHeight, e.bold ? juce::Font::bold : juce::Font::plain)));
    g.drawText (e.text, e.box, e.justification, false);
    // Each expected string must come out as a single run. Stopping here also keeps front() from
    // being called on an empty list.
    REQUIRE (renderer.texts.size() == 1);
    return renderer.texts.front();
}
} // namespace

TEST_CASE ("every text is drawn in its box, font, colour and order", "[editor]")
{
    const juce::Colour ink{ 0xff26262c };
    const juce::Colour inkSub{ 0xff55555e };
    const auto centred = juce::Justification (juce::Justification::centred);
    const auto centredLeft = juce::Justification (juce::Justification::centredLeft);

    for (const auto bypassed : { false, true })
    {
        INFO ((bypassed ? "bypassed" : "on"));
        EditorFixture f;
        f.setBypass (bypassed ? 1.0f : 0.0f);

        // The order is part of the expectation: entry i is held against the i-th run drawn. Only
        // the fourth entry depends on Bypass.
        const std::vector<ExpectedText> expected{
            { "Q U E N M A R   P E D A L S", ink, 14.0f, true, { 0, 16, 280, 20 }, centred },
            { "KV-7", ink, 30.0f, true, { 0, 38, 280, 36 }, centred },
            { "F U Z Z", inkSub, 11.0f, true, { 0, 76, 280, 16 }, centred },
            { bypassed ? "BYPASS" : "ON", ink.withAlpha (0.75f), 8.5f, true, { 158, 102, 60, 12 }, centredLeft },
            { "SUSTAIN", ink, 11.5f, true, { 24, 122, 76, 14 }, centred },
            { "TONE", ink, 11.5f, true, { 102, 122, 76, 14 }, centred },
            { "VOLUME", ink, 11.5f, true, { 180, 122, 76, 14 }, centred },
            { "T R U E   B Y P A S S", ink.withAlpha (0.65f), 9.0f, true, { 0, 360, 280, 12 }, centred },
            { "Quenmar Pedals KV-7 Fuzz", ink.withAlpha (0.45f), 8.5f, false, { 0, 378, 280, 12 }, centred },
        };

        juce::Image image (juce::Image::ARGB, 280, 400, true, juce::SoftwareImageType());
        RecordingRenderer renderer (image);
        juce::Graphics g (renderer);
        // Calls paint directly, which leaves out the child components, so nothing the knobs draw
        // can enter the list.
        f.editor.paint (g);

        // Guards the loop below, which indexes the drawn runs by the expected count.
        REQUIRE (renderer.texts.size() == expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            const auto want = reference (e);
            const auto& drawn = renderer.texts[i];
            INFO ("text " << i << ": \"" << e.text << "\"");

            // Compares glyph numbers, not characters. These belong to a typeface, so the strings
            // match only if text and face both do.
            CHECK (drawn.glyphs == want.glyphs);
            CHECK (drawn.font.getHeight() == Approx (e.fontHeight));
            CHECK (drawn.font.isBold() == e.bold);
            CHECK (drawn.colour == e.colour);
            REQUIRE (drawn.positions.size() == want.positions.size());
            for (size_t k = 0; k < want.positions.size(); ++k)
            {
                CHECK (drawn.positions[k].x == Approx (want.positions[k].x).margin (0.01));
                CHECK (drawn.positions[k].y == Approx (want.positions[k].y).margin (0.01));
            }
        }
    }
}

//==============================================================================
TEST_CASE ("a press in the footswitch area toggles Bypass and tells the host", "[editor]")
{
    EditorFixture f;
    HostListener host;
    f.processor.addListener (&host);
    // A reference to the live atomic, so each load() sees the value as it stands after the press.
    auto& bypass = *f.processor.parameters.getRawParameterValue ("bypass");

    struct Press
    {
        juce::Point<int> at;
        juce::ModifierKeys mods;
        bool toggles;
    };

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    std::shared_ptr<int> repaints;

    // The first two presses hit opposite corner pixels of a 64 by 64 square from (108, 290) to
    // (171, 353), which also shows that the area is not a circle. The last four each miss it by
    // one pixel, at the right, bottom, left and top.
    for (const auto p : { Press{ { 108, 290 }, left, true },
                          Press{ { 171, 353 }, left, true },
                          Press{ { 140, 322 }, right, true },
                          Press{ { 172, 300 }, left, false },
                          Press{ { 140, 354 }, left, false },
                          Press{ { 107, 322 }, left, false },
                          Press{ { 140, 289 }, left, false } })
    {
        INFO ("press at (" << p.at.x << ", " << p.at.y << ")");
        const auto before = bypass.load();
        host.changes.clear();
        // A fresh counter replaces the last one for each press, so the counts below belong to this
        // press alone.
        repaints = countRepaints (f.editor);

        press (f.editor, p.at, p.mods);

        if (p.toggles)
        {
            CHECK (bypass.load() == 1.0f - before);
            // Exactly one notification: a second one would mean that the press was reported to the
            // host twice.
            REQUIRE (host.changes.size() == 1);
            CHECK (host.changes[0].first == 3);
            // Exact equality holds because Bypass is either 0 or 1 here, and one minus either has
            // no rounding.
            CHECK (host.changes[0].second == 1.0f - before);
            CHECK (*repaints > 0);
        }
        else
        {
            CHECK (bypass.load() == before);
            CHECK (host.changes.empty());
            CHECK (*repaints == 0);
        }
    }

    SECTION ("a double-click is two presses and leaves Bypass where it was")
    {
        const auto before = bypass.load();
        press (f.editor, { 140, 322 }, left, 1);
        // The click count of 2 marks this as the second press of a double-click; it has to toggle
        // like the first and undo it.
        press (f.editor, { 140, 322 }, left, 2);
        CHECK (bypass.load() == before);
    }

    // The listener is declared after the fixture and so destroyed before it; the processor has to
    // let go of it first.
    f.processor.removeListener (&host);
}

TEST_CASE ("knobs turn by dragging and return to their default on double-click", "[editor]")
{
    EditorFixture f;

    for (auto* slider : f.editor.getChildren())
    {
        auto* knob = dynamic_cast<juce::Slider*> (slider);
        REQUIRE (knob != nullptr);
        const auto index = f.editor.getIndexOfChildComponent (knob);
        const char* ids[] = { "sustain", "tone", "volume" };
        // Relies on the knobs being the editor's only children and being added in this order; a
        // further child would need an entry here or to be skipped.
        const auto* id = ids[index];
        INFO (id);

        const auto before = parameterValue (f.processor, id);
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const juce::Point<float> start{ 38.0f, 38.0f };
        knob->mouseDown (mouseEvent (*knob, start, left));
        // Drags 30 px straight up from the press. The start point is passed again with the dragged
        // flag set, because otherwise the event would give its current position as the place where
        // the button went down.
        knob->mouseDrag (mouseEvent (*knob, { 38.0f, 8.0f }, left, 1, start, true));
        knob->mouseUp (mouseEvent (*knob, { 38.0f, 8.0f }, left, 1, start, true));

        const auto turned = parameterValue (f.processor, id);
        CHECK (turned > before + 0.05f);
        // The slider and the parameter must agree, so a knob that turned without moving its
        // parameter, or the reverse, is caught.
        CHECK (static_cast<float> (knob->getValue()) == Approx (turned).margin (1.0e-6));

        knob->mouseDoubleClick (mouseEvent (*knob, start, left, 2));
        // The processor is new and this knob was untouched, so the value read before the drag is
        // the default to return to.
        CHECK (parameterValue (f.processor, id) == Approx (before).margin (1.0e-6));
    }
}

TEST_CASE ("the poll repaints a Bypass change from outside, and only then", "[editor]")
{
    // A tick of the poll is delivered here directly instead of waiting on a
    // message loop the test does not run.

    SECTION ("it runs 15 times a second")
    {
        EditorFixture f;
        // 1000 / 15 is 66.67, cut to whole milliseconds.
        CHECK (f.editor.bypassPollIntervalMs() == 66);
    }

    SECTION ("a change made by the host")
    {
        EditorFixture f;
        const auto repaints = countRepaints (f.editor);

        // A poll with nothing changed comes first, to show that the repaint counted later is due
        // to the change and not to polling.
        f.editor.pollBypass();
        CHECK (*repaints == 0);

        f.setBypass (1.0f);
        f.editor.pollBypass();
        CHECK (*repaints == 1);

        f.editor.pollBypass();
        CHECK (*repaints == 1);
    }

    SECTION ("a restored state")
    {
        Kv7Processor source;
        setParameter (source, "bypass", 1.0f);
        juce::MemoryBlock state;
        source.getStateInformation (state);

        EditorFixture f;
        const auto repaints = countRepaints (f.editor);
        // The counter is already in place here, so the total of one covers the restore and the
        // poll together.
        f.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        f.editor.pollBypass();
        CHECK (*repaints == 1);
    }

    SECTION ("a click repaints at once, and the next poll once more")
    {
        EditorFixture f;
        const auto repaints = countRepaints (f.editor);
        press (f.editor, { 140, 322 });
        CHECK (*repaints == 1);
        f.editor.pollBypass();
        // The press repaints without the poll having seen the new value, so the poll still takes
        // it as a change and repaints once more.
        CHECK (*repaints == 2);
    }

    SECTION ("opening the editor while bypassed")
    {
        Kv7Processor processor;
        // Set before the editor exists: the editor has to start from the current value, or its
        // first poll would take it for a change.
        setParameter (processor, "bypass", 1.0f);
        Kv7Editor editor (processor);
        editor.setVisible (true);
        const auto repaints = countRepaints (editor);
        editor.pollBypass();
        CHECK (*repaints == 0);
    }
}

TEST_CASE ("the face's layers for the pedalboard (the panel, the knobs, the light and the footswitch, each within its "
           "area) laid over each other are the editor as it draws itself",
           "[editor]")
{
    for (const bool bypassed : { false, true })
    {
        INFO ((bypassed ? "bypassed" : "on"));
        EditorFixture f;
        f.setBypass (bypassed ? 1.0f : 0.0f);
        // Sustain and Volume are put near opposite ends, so layers that mixed up these two knobs
        // would not match.
        setParameter (f.processor, "sustain", 0.1f);
        setParameter (f.processor, "volume", 0.95f);
        const auto drawn = drawEditor (f.editor);

        juce::Image layered (juce::Image::ARGB, drawn.getWidth(), drawn.getHeight(), true);
        {
            // The inner scope ends this Graphics before the pixels are read, so that all drawing
            // into the image is finished by then.
            juce::Graphics g (layered);
            // Clips each layer to its declared area and restores the clip afterwards. A layer that
            // paints beyond its area is cut off there and shows up as a difference from the whole
            // editor.
            const auto within = [&g] (juce::Rectangle<int> area, auto paint)
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (area);
                paint();
            };
            // The panel has to go first, as it is the ground the other layers are laid on and
            // would cover them if painted later.
            within (layered.getBounds(), [&] { f.editor.paintPanel (g); });
            for (auto* knob : f.editor.knobs())
                g.drawImageAt (knob->createComponentSnapshot (knob->getLocalBounds(), true),
                               knob->getX(),
                               knob->getY());
            within (f.editor.lightArea(), [&] { f.editor.paintLight (g, bypassed); });
            within (f.editor.footswitchArea(), [&] { f.editor.paintFootswitch (g, bypassed); });
        }

        // Blending a layer drawn apart may round a channel differently.
        int worst = 0;
        // Holds the first pixel, row by row, with the largest difference, since only a strictly
        // greater one replaces it.
        juce::Point<int> where;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (const auto distance = colourDistance (drawn.getPixelAt (x, y), layered.getPixelAt (x, y));
                    distance > worst)
                {
                    worst = distance;
                    where = { x, y };
                }
        INFO ("the largest difference at " << where.toString());
        CHECK (worst <= 2);
    }
}
