// kv7-lv2-presets BUNDLE URI: adds the factory presets to the LV2 bundle of
// the plug-in with that URI, once JUCE's helper has written its manifest.
#include "Lv2Presets.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: kv7-lv2-presets BUNDLE PLUGIN_URI\n";
        return 2;
    }

    if (const auto error = kv7::lv2::addPresetsToBundle (argv[1], argv[2]); ! error.empty())
    {
        std::cerr << "kv7-lv2-presets: " << error << "\n";
        return 1;
    }
    return 0;
}
