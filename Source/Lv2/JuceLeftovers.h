// What JUCE leaves behind in a host that runs the pedals without their
// editor, released when the last pedal goes. The processor's parameter tree
// is a juce::Timer, and JUCE 8.0.6's timer thread registers with a
// ShutdownDetector, a DeletedAtShutdown singleton that only JUCE's GUI
// shutdown deletes. The DSP brings up no GUI, so each load of the library
// would leave one behind once the host unloads it. (While an editor is open,
// its own shutdown of JUCE's GUI deletes it.)
#pragma once

namespace kv7::lv2
{
class JuceLeftovers
{
public:
    JuceLeftovers();
    ~JuceLeftovers();

    JuceLeftovers (const JuceLeftovers&) = delete;
    JuceLeftovers& operator= (const JuceLeftovers&) = delete;
};
} // namespace kv7::lv2
