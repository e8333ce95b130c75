// Writing a result so that a failure never leaves a half-written file or
// damages one already there.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kv7render
{

// Hands `write` a stream to a temporary file beside `file` and moves it into
// place only when `write` returns no error. Returns the reason on failure.
juce::String writeAtomically (const juce::File& file,
                              const std::function<juce::String (std::unique_ptr<juce::OutputStream>)>& write);

// The same for a writer that opens the file itself: `write` is handed the
// temporary file's path.
juce::String writeAtomicallyTo (const juce::File& file, const std::function<juce::String (const juce::File&)>& write);

} // namespace kv7render
