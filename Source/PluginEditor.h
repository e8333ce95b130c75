// The pedal editor: the knob look, and the stomp-box face with its three knobs,
// status LED and footswitch.
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Draws a rotary slider as a pedal knob: value arc and track, scale ticks, a
// shaded body with a grip ring, a cap, a pointer and a centre dot.
class PedalLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ~PedalLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float position,
                           float startAngle,
                           float endAngle,
                           juce::Slider& slider) override;
};

class Kv7Editor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Kv7Editor (Kv7Processor& processorToEdit);
    ~Kv7Editor() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isBypassed() const;
    juce::Rectangle<int> footswitchArea() const;

    // Why the pedal cannot play where it is (the app has no audio device),
    // shown in place of the footer, with the LED dark; empty while it plays.
    void setSilence (const juce::String& reason);

    // The face in layers, for pictures of its parts (the pedalboard face):
    // the panel without the parts that move, the light (the LED and its
    // status word) and the footswitch alone, each in either state, and the
    // knobs, left to right. All in the editor's coordinates; the parts do not
    // overlap, so the layers drawn over each other are what paint() draws.
    void paintPanel (juce::Graphics& g) const;
    void paintLight (juce::Graphics& g, bool bypassed) const;
    void paintFootswitch (juce::Graphics& g, bool bypassed) const;
    juce::Rectangle<int> lightArea() const;
    std::array<juce::Slider*, 3> knobs();

    // The poll that brings Bypass changes made elsewhere (automation, a
    // restored project, the host's controls) to the LED and footswitch: its
    // interval (0 when stopped), and one run of it.
    int bypassPollIntervalMs() const;
    void pollBypass();

    static constexpr int editorWidth = 280;
    static constexpr int editorHeight = 400;
    static constexpr int pollRateHz = 15;

private:
    void timerCallback() override;

    void drawEnclosure (juce::Graphics& g) const;
    void drawScrew (juce::Graphics& g, float cx, float cy, float angle) const;
    void drawTitles (juce::Graphics& g) const;
    void drawLed (juce::Graphics& g, bool lit) const;
    void drawStatus (juce::Graphics& g, bool bypassed) const;
    void drawKnobCaptions (juce::Graphics& g) const;
    void drawFootswitch (juce::Graphics& g, bool pressed) const;
    void drawFooter (juce::Graphics& g) const;
    juce::Point<float> ledCentreOnFace() const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    Kv7Processor& audioProcessor;
    PedalLookAndFeel knobLookAndFeel;
    juce::Slider sustainKnob;
    juce::Slider toneKnob;
    juce::Slider volumeKnob;
    // Declared after the knobs, so each attachment goes before its knob.
    std::unique_ptr<SliderAttachment> sustainAttachment;
    std::unique_ptr<SliderAttachment> toneAttachment;
    std::unique_ptr<SliderAttachment> volumeAttachment;
    bool lastBypassed = false;
    juce::String silence;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kv7Editor)
};
