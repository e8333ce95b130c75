// kv7-lv2-licence BUNDLE PLUGIN_URI LICENCE_URI: names the plug-in's licence
// in its LV2 bundle's manifest (doap:license, which plug-in stores and
// lv2lint look for), once JUCE's helper has written the manifest.
#include "Lv2Manifest.h"

#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: kv7-lv2-licence BUNDLE PLUGIN_URI LICENCE_URI\n";
        return 2;
    }

    const auto entry =
        std::string ("<") + argv[2] + ">\n\t<http://usefulinc.com/ns/doap#license> <" + argv[3] + "> .\n";
    if (const auto error = kv7::lv2::setManifestBlock (argv[1], "# The licence (kv7-lv2-licence).", entry);
        ! error.empty())
    {
        std::cerr << "kv7-lv2-licence: " << error << "\n";
        return 1;
    }
    return 0;
}
