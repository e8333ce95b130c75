// How the pedal reads the text of a saved state before JUCE's XML parser and
// number reader see it. A damaged or hostile project reaches both only
// through setStateInformation, so the checks live here rather than in JUCE.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kv7
{

// The XML text of a block in JUCE's binary XML container (the layout
// copyXmlToBinary writes: a magic number, the text's size, the text), ready
// for juce::parseXML. Nothing when the block is no such container, when its
// text is not strict UTF-8 (JUCE's parser trusts lead bytes and reads past a
// broken character), or when a processing instruction in it is never closed.
// Processing instructions, which carry nothing for the pedal, are taken out:
// JUCE 8's parser never returns on one inside text ("<A><?x?>a</A>").
std::optional<juce::String> readableStateText (const void* data, int sizeInBytes);

// A stored number read as JUCE's String::getDoubleValue reads it (white space
// and a sign before it, anything after it ignored, no number at all as 0),
// but by the C library: JUCE 8's reader overflows an int on an exponent such
// as "1e5000005960".
double storedNumber (const juce::String& text);

} // namespace kv7
