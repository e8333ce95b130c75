/*
 * Draws the pedal's face in code and ties it to the processor's parameters. The knobs are child
 * sliders drawn by PedalLookAndFeel and bound through attachments; the rest is painted from fixed
 * positions, the Bypass value and the silence text. A press on the footswitch writes the Bypass
 * parameter, and a timer compares that parameter with the state last seen and repaints on a
 * change, so clicks and outside changes meet in the parameter. paint() and the layer methods share
 * the same draw helpers, which keeps pictures of the parts in step with the live face.
 */
#include "PluginEditor.h"

#include "PedalPalette.h"

namespace
{
using kv7::palette::cream;
using kv7::palette::ink;
using kv7::palette::inkSub;

// Screen y grows downwards, hence the minus on the cosine: angle 0 gives (cx, cy - radius) and a
// quarter turn gives (cx + radius, cy).
juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
{
    // Angles run clockwise from 12 o'clock.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void strokeArc (
    juce::Graphics& g, float cx, float cy, float radius, float from, float to, const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    // The final true starts a new sub-path at the arc's first point; without it the path would
    // begin with a stray line leading there.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, stroke);
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

// Metal lit from the top left: light at the area's top-left corner, dark at
// its bottom-right.
void setLitFromTopLeft (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour light, juce::Colour dark)
{
    // The gradient stays the context's fill only until the next setColour or gradient, so the
    // shape has to be filled straight after this call.
    g.setGradientFill (juce::ColourGradient (light, area.getTopLeft(), dark, area.getBottomRight(), false));
}

juce::Font bold (float height) { return juce::Font (juce::FontOptions (height, juce::Font::bold)); }

//==============================================================================
// Where things sit on the face, at the editor's fixed size; every position
// is derived from these.
namespace face
{
// The knob columns, left to right: Sustain, Tone, Volume. Each knob is as
// wide as its column and square, under its caption.
constexpr int knobColumnLeft[] = { 24, 102, 180 };
// The columns start 78 apart, so this leaves 2 between them; the row runs from 24 to 256, which
// centres it in a face 280 wide.
constexpr int knobColumnWidth = 76;
constexpr int captionTop = 122;
constexpr int captionHeight = 14;
constexpr int knobTop = 138;

// The LED sits on the centre line, its glow reaching out to ledGlowRadius;
// its status word to its right.
constexpr float ledCentreY = 108.0f;
constexpr float ledGlowRadius = 14.7f;
// Measured from the LED's centre: with that at x = 140 the word starts at 158, clear of the glow's
// edge at 154.7.
constexpr int statusLeftOfLed = 18;
constexpr int statusWidth = 60;
constexpr int statusHeight = 12;

// The footswitch's hit area; what is drawn is centred in it.
constexpr int footswitchTop = 290;
// The lowest thing drawn here is the shadow, radius 27 and shifted 3 down, so it reaches 30 below
// the centre and stays within this size's half of 32.
constexpr int footswitchSize = 64;
} // namespace face

// Knobs and captions both take their place from here, so they stay lined up. The index is not
// checked and must be 0 to 2.
juce::Rectangle<int> knobColumn (size_t index, int top, int height)
{
    return { face::knobColumnLeft[index], top, face::knobColumnWidth, height };
}
} // namespace

//==============================================================================
PedalLookAndFeel::~PedalLookAndFeel() = default;

void PedalLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                         int x,
                                         int y,
                                         int width,
                                         int height,
                                         float position,
                                         float startAngle,
                                         float endAngle,
                                         juce::Slider&)
{
    // The smaller side sets the size, so in an area that is not square the knob keeps its shape
    // and sits in the middle.
    const auto diameter = static_cast<float> (juce::jmin (width, height));
    const auto areaCentreX = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const auto areaCentreY = static_cast<float> (y) + static_cast<float> (height) / 2.0f;

    // The body is an ellipse a little flatter than it is wide.
    const juce::Rectangle<float> knob (areaCentreX - diameter / 2.0f,
                                       areaCentreY - 0.46f * diameter,
                                       diameter,
                                       0.92f * diameter);
    // The body's top is 0.46 of the diameter above the middle, half its height of 0.92, so this is
    // also the area's centre, and arcs, ticks and pointer all turn about it.
    const auto cx = knob.getCentreX();
    const auto cy = knob.getCentreY();
    const auto r = diameter / 2.0f;
    const auto span = endAngle - startAngle;
    // With JUCE's usual sweep of 1.2 pi to 2.8 pi, position 0.5 gives 2 pi, which points straight
    // up.
    const auto angle = startAngle + position * span;

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (juce::Colour (0xffd43d1a));
    strokeArc (g, cx, cy, r + 4.0f, startAngle, angle, arcStroke);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    strokeArc (g, cx, cy, r + 4.0f, angle, endAngle, arcStroke);

    g.setColour (juce::Colour (0xff3a3a40).withAlpha (0.65f));
    // Eleven ticks, both ends included, cut the sweep into ten equal steps; tick 5 marks its
    // middle.
    for (int tick = 0; tick <= 10; ++tick)
    {
        const auto phi = startAngle + (static_cast<float> (tick) / 10.0f) * span;
        g.drawLine ({ pointAt (cx, cy, r - 1.0f, phi), pointAt (cx, cy, r + 1.5f, phi) }, 1.2f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow is the body's own ellipse moved 3 down, and the body painted next leaves only its
    // lower rim showing. In a box of 76 the flattened body leaves 3.04 free below, just enough for
    // it.
    g.fillEllipse (knob.translated (0.0f, 3.0f));

    setLitFromTopLeft (g, circle ({ cx, cy }, r), juce::Colour (0xff55555e), juce::Colour (0xff232328));
    g.fillEllipse (knob);

    // The grip marks sit at fixed angles: they do not turn with the value.
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    const auto fullTurn = juce::MathConstants<float>::twoPi;
    // Stepping by two makes twelve dashes of 15 degrees with gaps of 15 degrees between them.
    for (int segment = 0; segment < 24; segment += 2)
        strokeArc (g,
                   cx,
                   cy,
                   r - 1.5f,
                   static_cast<float> (segment) / 24.0f * fullTurn,
                   static_cast<float> (segment + 1) / 24.0f * fullTurn,
                   juce::PathStrokeType (2.5f));

    // The same inset on every side makes the cap flatter in proportion than the body: at diameter
    // 76 it is 12.92, leaving a cap about 50.2 wide and 44.1 high.
    const auto inset = 0.34f * r;
    const juce::Rectangle<float> cap (knob.getX() + inset,
                                      knob.getY() + inset,
                                      juce::jmax (0.0f, diameter - 2.0f * inset),
                                      juce::jmax (0.0f, 0.92f * diameter - 2.0f * inset));
    setLitFromTopLeft (g, cap, kv7::palette::capLight, kv7::palette::capDark);
    g.fillEllipse (cap);

    g.setColour (cream);
    g.drawLine ({ { cx, cy }, pointAt (cx, cy, 0.62f * r, angle) }, 3.0f);
    g.fillEllipse (cx - 2.5f, cy - 2.5f, 5.0f, 5.0f);
}

//==============================================================================
Kv7Editor::Kv7Editor (Kv7Processor& processorToEdit) :
    AudioProcessorEditor (processorToEdit), audioProcessor (processorToEdit)
{
    // This calls resized() at once, which places the knobs: they are already constructed, though
    // not yet children of the editor.
    setSize (editorWidth, editorHeight);

    for (auto* knob : { &sustainKnob, &toneKnob, &volumeKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setLookAndFeel (&knobLookAndFeel);
        addAndMakeVisible (*knob);
    }

    auto& params = audioProcessor.parameters;
    // An attachment gives its knob the parameter's range and current value, then carries changes
    // both ways, so neither is set by hand here. Its ID must be one that the processor's layout
    // adds.
    sustainAttachment = std::make_unique<SliderAttachment> (params, kv7::ParamIDs::sustain, sustainKnob);
    toneAttachment = std::make_unique<SliderAttachment> (params, kv7::ParamIDs::tone, toneKnob);
    volumeAttachment = std::make_unique<SliderAttachment> (params, kv7::ParamIDs::volume, volumeKnob);

    // Taken before the timer starts, so an editor opened on a bypassed pedal does not mistake its
    // starting state for a change.
    lastBypassed = isBypassed();
    startTimerHz (pollRateHz);
}

Kv7Editor::~Kv7Editor()
{
    // The knobs hold the look without owning it; letting go of it here means that tearing down the
    // members does not depend on the order they are declared in.
    sustainKnob.setLookAndFeel (nullptr);
    toneKnob.setLookAndFeel (nullptr);
    volumeKnob.setLookAndFeel (nullptr);
}

// Reads the parameter's atomic value afresh on each call, since it may be changed from another
// thread. A missing parameter counts as not bypassed.
bool Kv7Editor::isBypassed() const
{
    const auto* value = audioProcessor.parameters.getRawParameterValue (kv7::ParamIDs::bypass);
    return value != nullptr && kv7::isBypassed (value->load());
}

// Used for both the press test and the drawing, so the two cannot drift apart. At width 280 it
// covers x from 108 to 172 and y from 290 to 354, and its corners count as part of the switch.
juce::Rectangle<int> Kv7Editor::footswitchArea() const
{
    return { getWidth() / 2 - face::footswitchSize / 2,
             face::footswitchTop,
             face::footswitchSize,
             face::footswitchSize };
}

void Kv7Editor::resized()
{
    // The column's width is passed as the height too, which makes each knob's box a square of 76
    // that ends at y = 214.
    sustainKnob.setBounds (knobColumn (0, face::knobTop, face::knobColumnWidth));
    toneKnob.setBounds (knobColumn (1, face::knobTop, face::knobColumnWidth));
    volumeKnob.setBounds (knobColumn (2, face::knobTop, face::knobColumnWidth));
}

// A press on a knob goes to that slider, so it does not toggle Bypass; the event's position is in
// the editor's coordinates, as footswitchArea() is.
void Kv7Editor::mouseDown (const juce::MouseEvent& event)
{
    // Any button, any press: every press in the area toggles once.
    if (! footswitchArea().contains (event.getPosition()))
        return;

    // A whole gesture per press, so hosts that write automation only between
    // the begin and end of an edit (VST3's beginEdit/endEdit) record it.
    if (auto* bypass = audioProcessor.parameters.getParameter (kv7::ParamIDs::bypass))
    {
        bypass->beginChangeGesture();
        // The new value is the opposite of the parameter's present state, not of lastBypassed,
        // which can lag by one poll.
        bypass->setValueNotifyingHost (isBypassed() ? 0.0f : 1.0f);
        bypass->endChangeGesture();
    }

    // Shows the press without waiting for the poll. lastBypassed is left as it was, so the next
    // poll sees a change and repaints once more.
    repaint();
}

// JUCE keeps whole milliseconds, so 15 polls a second give 1000 / 15 = 66.
int Kv7Editor::bypassPollIntervalMs() const { return isTimerRunning() ? getTimerInterval() : 0; }

// JUCE calls timers on its message thread, so the repaint is asked for there even if another
// thread changed Bypass.
void Kv7Editor::timerCallback() { pollBypass(); }

// Repaints only when the state differs from the last one seen. Two changes between polls that
// cancel out go unnoticed, and the face is right all the same.
void Kv7Editor::pollBypass()
{
    const auto bypassed = isBypassed();

    if (bypassed != lastBypassed)
    {
        lastBypassed = bypassed;
        repaint();
    }
}

//==============================================================================
void Kv7Editor::paint (juce::Graphics& g)
{
    // One reading serves the whole face, so a paint never shows a mixed state.
    const auto bypassed = isBypassed();

    // This has to come first: it fills the whole face and would cover anything painted before it.
    // The knobs, being children, are painted after this method returns.
    drawEnclosure (g);
    drawTitles (g);
    drawLed (g, ! bypassed && silence.isEmpty());
    drawStatus (g, bypassed);
    drawKnobCaptions (g);
    drawFootswitch (g, bypassed);
    drawFooter (g);
}

// The LED, the status word and the footer depend on this text, while the footswitch goes on
// following Bypass. Setting the same reason again costs no repaint, and an empty string brings the
// normal face back.
void Kv7Editor::setSilence (const juce::String& reason)
{
    if (reason != silence)
    {
        silence = reason;
        repaint();
    }
}

void Kv7Editor::paintPanel (juce::Graphics& g) const
{
    drawEnclosure (g);
    drawTitles (g);
    drawKnobCaptions (g);
    drawFooter (g);
}

// The state comes from the caller and not from the parameter, so both looks can be drawn without
// touching Bypass. It matches paint() as long as no silence is set.
void Kv7Editor::paintLight (juce::Graphics& g, bool bypassed) const
{
    drawLed (g, ! bypassed);
    drawStatus (g, bypassed);
}

void Kv7Editor::paintFootswitch (juce::Graphics& g, bool bypassed) const { drawFootswitch (g, bypassed); }

juce::Rectangle<int> Kv7Editor::lightArea() const
{
    const auto centre = ledCentreOnFace();
    // A rectangle from one point to itself has no size, so expanding it gives the square around
    // the glow.
    const auto glow = juce::Rectangle<float> (centre, centre).expanded (face::ledGlowRadius);
    const auto status = juce::Rectangle<float> (centre.x + static_cast<float> (face::statusLeftOfLed),
                                                centre.y - static_cast<float> (face::statusHeight) / 2.0f,
                                                static_cast<float> (face::statusWidth),
                                                static_cast<float> (face::statusHeight));
    // Rounded outwards so no edge of the glow is cut: at the fixed size x runs from 125.3 to 218
    // and y from 93.3 to 122.7, which becomes 125 to 218 and 93 to 123.
    return glow.getUnion (status).getSmallestIntegerContainer();
}

// The editor keeps ownership, so the pointers are good only while it lives.
std::array<juce::Slider*, 3> Kv7Editor::knobs() { return { &sustainKnob, &toneKnob, &volumeKnob }; }

void Kv7Editor::drawEnclosure (juce::Graphics& g) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.fillAll (kv7::palette::surround);

    const juce::Rectangle<float> body (5.0f, 5.0f, juce::jmax (0.0f, w - 10.0f), juce::jmax (0.0f, h - 10.0f));
    setLitFromTopLeft (g, body, kv7::palette::bodyLight, kv7::palette::bodyDark);
    g.fillRoundedRectangle (body, 18.0f);
    g.setColour (kv7::palette::bodyOutline);
    g.drawRoundedRectangle (body, 18.0f, 1.5f);

    // A faint sheen over the top of the body: with the body 390 high it is 163.8 high and ends at
    // y = 174.8.
    const juce::Rectangle<float> upperPanel (body.getX() + 6.0f,
                                             body.getY() + 6.0f,
                                             juce::jmax (0.0f, body.getWidth() - 12.0f),
                                             juce::jmax (0.0f, 0.42f * body.getHeight()));
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRoundedRectangle (upperPanel, 14.0f);

    // Each screw sits 22 from its two nearest edges, and the last number turns its slot, a
    // different angle for each.
    drawScrew (g, 22.0f, 22.0f, 0.6f);
    drawScrew (g, w - 22.0f, 22.0f, 2.1f);
    drawScrew (g, 22.0f, h - 22.0f, 1.2f);
    drawScrew (g, w - 22.0f, h - 22.0f, 2.8f);
}

// The rows span 16 to 36, 38 to 74 and 76 to 92, ending just above the LED's glow at 93.3, so
// there is no room to move them down.
void Kv7Editor::drawTitles (juce::Graphics& g) const
{
    const auto width = getWidth();

    g.setColour (ink);
    g.setFont (bold (14.0f));
    g.drawText ("Q U E N M A R   P E D A L S", 0, 16, width, 20, juce::Justification::centred, false);
    g.setFont (bold (30.0f));
    g.drawText ("KV-7", 0, 38, width, 36, juce::Justification::centred, false);
    g.setColour (inkSub);
    g.setFont (bold (11.0f));
    g.drawText ("F U Z Z", 0, 76, width, 16, juce::Justification::centred, false);
}

void Kv7Editor::drawStatus (juce::Graphics& g, bool bypassed) const
{
    const auto ledCentre = ledCentreOnFace();
    g.setColour (ink.withAlpha (0.75f));
    g.setFont (bold (8.5f));
    // A silence outranks Bypass: with a reason set the word is SILENT whether the pedal is on or
    // bypassed.
    g.drawText (silence.isNotEmpty() ? "SILENT" : (bypassed ? "BYPASS" : "ON"),
                static_cast<int> (ledCentre.x) + face::statusLeftOfLed,
                static_cast<int> (ledCentre.y) - face::statusHeight / 2,
                face::statusWidth,
                face::statusHeight,
                juce::Justification::centredLeft,
                false);
}

void Kv7Editor::drawKnobCaptions (juce::Graphics& g) const
{
    g.setColour (ink);
    g.setFont (bold (11.5f));

    // The names must stay in the order in which resized() places the knobs, or a caption would
    // stand over the wrong one.
    size_t column = 0;
    for (const auto* name : { kv7::ParamNames::sustain, kv7::ParamNames::tone, kv7::ParamNames::volume })
        g.drawText (juce::String (name).toUpperCase(),
                    knobColumn (column++, face::captionTop, face::captionHeight),
                    juce::Justification::centred,
                    false);
}

void Kv7Editor::drawFooter (juce::Graphics& g) const
{
    const auto width = getWidth();

    // Where the pedal cannot play, the footer says why, in place of its words.
    if (silence.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffb3261e));
        g.setFont (bold (10.0f));
        // The reason may take two lines and is squeezed or cut if still too long. Its box runs
        // from 356 to 392, below the footswitch's area and inside the body's lower edge at 395.
        g.drawFittedText (silence, 8, 356, width - 16, 36, juce::Justification::centred, 2);
        return;
    }

    g.setColour (ink.withAlpha (0.65f));
    g.setFont (bold (9.0f));
    g.drawText ("T R U E   B Y P A S S", 0, 360, width, 12, juce::Justification::centred, false);
    g.setColour (ink.withAlpha (0.45f));
    g.setFont (juce::Font (juce::FontOptions (8.5f)));
    g.drawText ("Quenmar Pedals KV-7 Fuzz", 0, 378, width, 12, juce::Justification::centred, false);
}

// The LED, its status word and lightArea() all start from this point, (140, 108) at the fixed
// size.
juce::Point<float> Kv7Editor::ledCentreOnFace() const
{
    return { static_cast<float> (getWidth()) * 0.5f, face::ledCentreY };
}

// Angle 0 lays the slot level, and a larger one turns it clockwise because y grows downwards. It
// reaches 4 either way, inside the head's radius of 5.5.
void Kv7Editor::drawScrew (juce::Graphics& g, float cx, float cy, float angle) const
{
    setLitFromTopLeft (g, circle ({ cx, cy }, 5.0f), juce::Colour (0xffe8e8ec), juce::Colour (0xff7d7d85));
    fillCircle (g, cx, cy, 5.5f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f, 0.8f);

    // The slot angle is a plain direction, not the clockwise-from-12 convention.
    const auto dx = 4.0f * std::cos (angle);
    const auto dy = 4.0f * std::sin (angle);
    g.setColour (juce::Colour (0xff3a3a40));
    g.drawLine (cx - dx, cy - dy, cx + dx, cy + dy, 1.6f);
}

void Kv7Editor::drawLed (juce::Graphics& g, bool lit) const
{
    const auto centre = ledCentreOnFace();

    g.setColour (juce::Colour (0xffc9c9cf));
    g.fillEllipse (circle (centre, 9.5f));
    g.setColour (juce::Colour (0xff55555c));
    g.fillEllipse (circle (centre, 8.0f));

    // The glow goes over the metal rim but under the lens painted next, so the rim looks lit and
    // the lens keeps its own colour. Where the two discs overlap they cover about 0.55: 1 - 0.7 *
    // 0.65.
    if (lit)
    {
        const auto glow = juce::Colour (0xffff3b30);
        g.setColour (glow.withAlpha (0.3f));
        g.fillEllipse (circle (centre, face::ledGlowRadius));
        g.setColour (glow.withAlpha (0.35f));
        g.fillEllipse (circle (centre, 10.5f));
    }

    g.setColour (lit ? kv7::palette::ledLit : juce::Colour (0xff57120e));
    g.fillEllipse (circle (centre, 7.0f));

    // The highlight sits up and to the left of the lens's centre.
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.85f : 0.18f));
    g.fillEllipse (centre.x - 3.15f, centre.y - 3.85f, 3.85f, 2.8f);
}

// Callers pass the Bypass state as pressed, so the switch is drawn down for as long as the pedal
// is bypassed, not just while the mouse is held.
void Kv7Editor::drawFootswitch (juce::Graphics& g, bool pressed) const
{
    const auto centre = footswitchArea().getCentre().toFloat();
    // Pressed, the cap and its highlight sink a little.
    const auto cap = centre.translated (0.0f, pressed ? 1.5f : 0.0f);

    // Shadow and ring are placed from the fixed centre, so only the cap moves against them.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (circle (centre.translated (0.0f, 3.0f), 27.0f));

    const auto ring = circle (centre, 26.0f);
    setLitFromTopLeft (g, ring, juce::Colour (0xfff0f0f4), juce::Colour (0xff83838c));
    g.fillEllipse (ring);

    const auto top = circle (cap, 19.0f);
    setLitFromTopLeft (g, top, juce::Colour (0xffdcdce1), juce::Colour (0xff8f8f98));
    g.fillEllipse (top);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillEllipse (cap.x - 11.0f, cap.y - 14.0f, 13.0f, 8.0f);
}
