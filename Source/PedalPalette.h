// The pedal's colours, shared by its face and by the app's windows that
// stand beside it (the foot controller panel), so they look like one thing.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv7::palette
{

// Lettering on the panel, and its quieter lines.
inline const juce::Colour ink{ 0xff26262c };
inline const juce::Colour inkSub{ 0xff55555e };
// The knobs' pointers.
inline const juce::Colour cream{ 0xfff3e2c7 };

// The enclosure: the near-black it stands on, its metal running light (top
// left) to dark (bottom right), and its outline.
inline const juce::Colour surround{ 0xff101013 };
inline const juce::Colour bodyLight{ 0xffe2e2e7 };
inline const juce::Colour bodyDark{ 0xff5d5d64 };
inline const juce::Colour bodyOutline{ 0xff333338 };

// The knobs' caps, light to dark.
inline const juce::Colour capLight{ 0xff3c3c44 };
inline const juce::Colour capDark{ 0xff17171b };

// The status LED's lens, lit.
inline const juce::Colour ledLit{ 0xffff5147 };

} // namespace kv7::palette
