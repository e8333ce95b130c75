// Runs the Catch2 session inside a JUCE GUI initialiser: parameters, editors
// and plug-in hosting all need the message manager.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>
#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    return Catch::Session().run (argc, argv);
}
