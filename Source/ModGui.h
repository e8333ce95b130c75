// The pedal's face on MOD-style pedalboards, mod-ui's "modgui": pictures of
// the editor's face and of each of its moving parts, drawn by the editor
// itself; the page's template and stylesheet, which put each part where the
// editor has it; and the description that points mod-ui at them. Hosts that
// know nothing of modgui never read any of it.
#pragma once

#include <juce_core/juce_core.h>

namespace kv7::modgui
{

struct Identity
{
    juce::String pluginUri;
    juce::String brand;
    juce::String label;
};

// Writes the face into the LV2 bundle (its modgui folder and modgui.ttl) and
// lists modgui.ttl in the bundle's manifest.ttl, replacing what an earlier
// run wrote. Returns the reason on failure, nothing on success.
juce::String addToBundle (const juce::File& bundle, const Identity& identity);

} // namespace kv7::modgui
