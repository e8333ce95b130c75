// kv7-lv2-bundle BUNDLE stereo|mono BINARY: writes the description of the
// stereo or the mono LV2 pedal into its bundle folder, beside the library
// named BINARY, with the factory presets.
#include "Lv2/Lv2Description.h"
#include "Lv2Presets.h"

#include <iostream>
#include <string_view>

int main (int argc, char** argv)
{
    const auto usage = [] { std::cerr << "usage: kv7-lv2-bundle BUNDLE stereo|mono BINARY\n"; };
    if (argc != 4)
    {
        usage();
        return 2;
    }

    const std::string_view which = argv[2];
    if (which != "stereo" && which != "mono")
    {
        usage();
        return 2;
    }
    const auto& pedal = which == "stereo" ? kv7::lv2::stereoPedal : kv7::lv2::monoPedal;
    const kv7::lv2::BundleFacts facts{ argv[3],     KV7_COMPANY, KV7_HOMEPAGE,   KV7_MAINTAINER_EMAIL,
                                       KV7_SUMMARY, KV7_VERSION, KV7_LICENSE_URI };

    auto error = kv7::lv2::writeDescription (argv[1], pedal, facts);
    if (error.empty())
        error = kv7::lv2::addPresetsToBundle (argv[1], pedal.uri);
    if (! error.empty())
    {
        std::cerr << "kv7-lv2-bundle: " << error << "\n";
        return 1;
    }
    return 0;
}
