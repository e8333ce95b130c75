// What an LV2 host shows of a plug-in before it runs it, read through lilv as
// hosts read it: the plug-in's class (the category it is listed under), its
// name and author, its audio channels, its controls, its latency port, its
// presets, and its face on MOD-style pedalboards as mod-ui reads it.
#pragma once

#include <string>
#include <vector>

namespace kv7lv2
{

// Where Debian keeps the LV2 specifications, from which lilv learns the
// plug-in classes and their labels; hosts search it by default.
inline const std::string specificationsFolder = "/usr/lib/lv2";

struct ControlDescription
{
    std::string symbol, label;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool toggle = false, integer = false;
};

// The plug-in's modgui: its files (local paths, empty when not given), the
// brand and label on the face, and the symbols of the controls it lists.
struct ModGuiDescription
{
    std::string resourcesDirectory, iconTemplate, stylesheet, screenshot, thumbnail;
    std::string brand, label;
    std::vector<std::string> portSymbols; // in their lv2:index order
};

struct Description
{
    std::string classLabel, name, author;
    std::string authorEmail, authorHomepage, shortDescription; // foaf:mbox (a mailto: URI), foaf:homepage
    bool isLive = false;                                       // it names lv2:isLive as a feature
    std::vector<std::string> licences;                         // the doap:license URIs
    int audioInputs = 0, audioOutputs = 0;
    std::vector<ControlDescription> controls; // the control inputs, by index
    std::string latencyPort;                  // its symbol
    std::vector<std::string> presets;         // their labels, sorted
    ModGuiDescription modgui;
};

// Reads the plug-in with this URI from the bundle's folder and the system's
// specifications; throws std::runtime_error when lilv does not find it.
Description describe (const std::string& bundleFolder, const std::string& pluginUri);

} // namespace kv7lv2
