// The pedal's pictures, drawn by its own editor: its face as a host shows
// it, and PNG files of such pictures.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv7::pictures
{

// The editor's face at this scale, the pedal on or bypassed, its knobs where
// the pedal comes out of the box.
juce::Image editorFace (bool bypassed, float scale = 1.0f);

// The app's icon: the pedal's face, on, fitted and centred in a transparent
// square of this many pixels a side.
juce::Image icon (int size);

// Writes the picture as a PNG file, beside the file first and then moved into
// place, so a failed run never leaves a damaged picture. Returns the reason
// on failure, nothing on success.
juce::String writePng (const juce::File& file, const juce::Image& image);

} // namespace kv7::pictures
