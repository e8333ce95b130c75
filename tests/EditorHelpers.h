// Helpers for the editor tests: pixels drawn by the real editor, presses and
// drags delivered to its handlers, repaints counted, host notifications heard.
#pragma once

#include "PluginEditor.h"
#include "ProcessorHelpers.h"

namespace kv7test
{

inline juce::Image drawEditor (Kv7Editor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// The colour a two-point linear gradient gives at a point, as JUCE computes it
// (projected onto the line between the points, clamped at its ends).
inline juce::Colour
    gradientAt (juce::Point<float> p, juce::Colour c1, juce::Point<float> p1, juce::Colour c2, juce::Point<float> p2)
{
    const auto d = p2 - p1;
    const auto t = juce::jlimit (0.0f, 1.0f, ((p - p1).x * d.x + (p - p1).y * d.y) / (d.x * d.x + d.y * d.y));
    return c1.interpolatedWith (c2, t);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

inline juce::String describe (juce::Colour c) { return "#" + c.toDisplayString (false); }

inline float brightness (juce::Colour c)
{
    return (static_cast<float> (c.getRed()) + c.getGreen() + c.getBlue()) / 3.0f;
}

inline juce::MouseEvent mouseEvent (juce::Component& target,
                                    juce::Point<float> position,
                                    juce::ModifierKeys mods,
                                    int clicks = 1,
                                    juce::Point<float> downPosition = {},
                                    bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source,
                             position,
                             mods,
                             1.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             &target,
                             &target,
                             now,
                             dragged ? downPosition : position,
                             now,
                             clicks,
                             dragged);
}

inline void press (juce::Component& target,
                   juce::Point<int> position,
                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                   int clicks = 1)
{
    target.mouseDown (mouseEvent (target, position.toFloat(), mods, clicks));
}

// Counts every repaint request that reaches the component. The count is
// shared, so it outlives the component, which repaints as it goes.
struct RepaintCounter final : juce::CachedComponentImage
{
    explicit RepaintCounter (std::shared_ptr<int> counter) : count (std::move (counter)) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++*count, true; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++*count, true; }
    void releaseResources() override {}
    std::shared_ptr<int> count;
};

inline std::shared_ptr<int> countRepaints (juce::Component& component)
{
    auto count = std::make_shared<int> (0);
    component.setCachedComponentImage (new RepaintCounter (count));
    *count = 0; // installing it invalidates once
    return count;
}

// What the host hears through setValueNotifyingHost.
struct HostListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};

} // namespace kv7test
