// The mono pedal's LV2 binary: JUCE's LV2 client, compiled with the mono
// pedal's name, URI and its one input and one output (Source/CMakeLists.txt
// defines them), around the plug-in's shared code.
#include <juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp>
