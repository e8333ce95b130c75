// Runs the Catch2 session inside a JUCE GUI initialiser: parameters, editors
// and plug-in hosting all need the message manager.
#include "CatchSession.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    return kv7test::runTests (argc, argv);
}
