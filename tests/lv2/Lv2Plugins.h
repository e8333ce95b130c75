// The two LV2 plug-ins the build makes: the stereo pedal and the mono pedal
// for mono chains, each in a bundle of its own.
#pragma once

#include <string>

namespace kv7lv2
{

struct Plugin
{
    const char* what;
    std::string bundle; // its folder
    std::string uri;
    int channels;
};

inline const Plugin stereoPedal{ "the stereo pedal", KV7_LV2_BUNDLE, KV7_LV2_URI, 2 };
inline const Plugin monoPedal{ "the mono pedal", KV7_MONO_LV2_BUNDLE, KV7_MONO_LV2_URI, 1 };

} // namespace kv7lv2
