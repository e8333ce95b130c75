/*
 * Loads a bundle and the LV2 specifications into a lilv world of its own and copies what lilv says
 * of one plug-in into plain strings, numbers and flags, so that nothing returned points into the
 * world. Nodes that lilv hands over are mostly held in unique_ptrs, while nodes it only lends stay
 * raw pointers and must not be freed. The world has to be loaded before any query and has to
 * outlive every node. A text that is not given comes out empty, but an unknown plug-in throws.
 */
#include "Lv2Description.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kv7lv2
{
namespace
{
using World = std::unique_ptr<LilvWorld, decltype (&lilv_world_free)>;
using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
using Nodes = std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)>;

Node uri (LilvWorld* world, const char* text) { return { lilv_new_uri (world, text), lilv_node_free }; }

// For nodes lilv only lends: it copies the string and frees nothing.
std::string text (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : ""; }

// For nodes the caller owns: the string is copied before the parameter frees its node on return.
std::string textOf (Node node) { return text (node.get()); }

std::string pathOf (Node node)
{
    if (node == nullptr || ! lilv_node_is_uri (node.get()))
        return {};
    char* path = lilv_file_uri_parse (lilv_node_as_uri (node.get()), nullptr);
    std::string result = path != nullptr ? path : "";
    // lilv allocated the path, so it goes back through lilv's own free, once copied.
    lilv_free (path);
    return result;
}

// As mod-ui's lilv helper reads it: the plug-in's modgui:gui and what it says.
ModGuiDescription describeModGui (LilvWorld* world, const LilvPlugin* plugin)
{
    constexpr auto modgui = "http://moddevices.com/ns/modgui#";
    // The node returned lives to the end of the full expression it is used in, which is why calls
    // below can take .get() of it directly.
    const auto term = [&] (const char* name) { return uri (world, (std::string (modgui) + name).c_str()); };
    ModGuiDescription description;

    const Nodes guis (lilv_plugin_get_value (plugin, term ("gui").get()), lilv_nodes_free);
    // A plug-in without a modgui is no error: every field stays empty.
    if (guis == nullptr || lilv_nodes_size (guis.get()) == 0)
        return description;
    // Only the first gui counts if several are given. The pointer belongs to guis, which must stay
    // alive while gui is used.
    const auto* gui = lilv_nodes_get_first (guis.get());
    const auto get = [&] (const char* name) -> Node {
        return { lilv_world_get (world, gui, term (name).get(), nullptr), lilv_node_free };
    };

    description.resourcesDirectory = pathOf (get ("resourcesDirectory"));
    description.iconTemplate = pathOf (get ("iconTemplate"));
    description.stylesheet = pathOf (get ("stylesheet"));
    description.screenshot = pathOf (get ("screenshot"));
    description.thumbnail = pathOf (get ("thumbnail"));
    description.brand = textOf (get ("brand"));
    description.label = textOf (get ("label"));

    const auto index = uri (world, LV2_CORE__index);
    const auto symbol = uri (world, LV2_CORE__symbol);
    // lilv promises no order for the ports it finds, so each symbol is kept with its index and the
    // pairs are sorted: (1, "tone"), (0, "sustain") comes out as sustain, tone.
    std::vector<std::pair<int, std::string>> ports;
    const Nodes listed (lilv_world_find_nodes (world, gui, term ("port").get(), nullptr), lilv_nodes_free);
    LILV_FOREACH (nodes, i, listed.get())
    {
        const auto* port = lilv_nodes_get (listed.get(), i);
        const Node position (lilv_world_get (world, port, index.get(), nullptr), lilv_node_free);
        ports.emplace_back (lilv_node_as_int (position.get()),
                            textOf ({ lilv_world_get (world, port, symbol.get(), nullptr), lilv_node_free }));
    }
    std::sort (ports.begin(), ports.end());
    for (const auto& port : ports)
        description.portSymbols.push_back (port.second);
    return description;
}
} // namespace

Description describe (const std::string& bundleFolder, const std::string& pluginUri)
{
    // Declared first so that it is destroyed last, after all the nodes made from it below.
    World world (lilv_world_new(), lilv_world_free);
    const auto searchPath = bundleFolder + ":" + specificationsFolder;
    Node path (lilv_new_string (world.get(), searchPath.c_str()), lilv_node_free);
    // Must come before the load, which reads it. It takes the place of the LV2_PATH variable and
    // the default folders, so a copy of the plug-in installed elsewhere is not picked up by
    // mistake.
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());

    const auto pluginId = uri (world.get(), pluginUri.c_str());
    // The world owns the plug-in, so this pointer is good only as long as the world is.
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginId.get());
    if (plugin == nullptr)
        throw std::runtime_error ("lilv finds no " + pluginUri + " in " + searchPath);

    Description description;
    // The class label is lent, so it goes through text(); textOf() would free a node the world
    // still owns. The name and author getters below return new nodes, which textOf() frees.
    description.classLabel = text (lilv_plugin_class_get_label (lilv_plugin_get_class (plugin)));
    description.name = textOf ({ lilv_plugin_get_name (plugin), lilv_node_free });
    description.author = textOf ({ lilv_plugin_get_author_name (plugin), lilv_node_free });
    description.authorEmail = textOf ({ lilv_plugin_get_author_email (plugin), lilv_node_free });
    description.authorHomepage = textOf ({ lilv_plugin_get_author_homepage (plugin), lilv_node_free });
    const auto shortdesc = uri (world.get(), "http://usefulinc.com/ns/doap#shortdesc");
    description.shortDescription = textOf (
        { lilv_world_get (world.get(), lilv_plugin_get_uri (plugin), shortdesc.get(), nullptr), lilv_node_free });
    const auto isLive = uri (world.get(), LV2_CORE__isLive);
    // True whether the plug-in lists the feature as required or as optional.
    description.isLive = lilv_plugin_has_feature (plugin, isLive.get());
    const auto licence = uri (world.get(), "http://usefulinc.com/ns/doap#license");
    const Nodes licences (lilv_plugin_get_value (plugin, licence.get()), lilv_nodes_free);
    LILV_FOREACH (nodes, i, licences.get())
    description.licences.push_back (text (lilv_nodes_get (licences.get(), i)));

    const auto input = uri (world.get(), LV2_CORE__InputPort);
    const auto output = uri (world.get(), LV2_CORE__OutputPort);
    const auto control = uri (world.get(), LV2_CORE__ControlPort);
    const auto audio = uri (world.get(), LV2_CORE__AudioPort);
    const auto toggled = uri (world.get(), LV2_CORE__toggled);
    const auto integer = uri (world.get(), LV2_CORE__integer);
    // Counts the ports that are of all the classes listed; the nullptr ends the list.
    description.audioInputs =
        static_cast<int> (lilv_plugin_get_num_ports_of_class (plugin, audio.get(), input.get(), nullptr));
    description.audioOutputs =
        static_cast<int> (lilv_plugin_get_num_ports_of_class (plugin, audio.get(), output.get(), nullptr));
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        // A control input is of both classes, so audio ports and control outputs, such as a
        // latency port, are passed over. Going by index keeps the controls in port order.
        if (! lilv_port_is_a (plugin, port, input.get()) || ! lilv_port_is_a (plugin, port, control.get()))
            continue;

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        // Hands out new nodes through plain pointers, so they are freed by hand below, after their
        // values are copied.
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        description.controls.push_back ({ text (lilv_port_get_symbol (plugin, port)),
                                          textOf ({ lilv_port_get_name (plugin, port), lilv_node_free }),
                                          lilv_node_as_float (minimum),
                                          lilv_node_as_float (maximum),
                                          lilv_node_as_float (defaultValue),
                                          lilv_port_has_property (plugin, port, toggled.get()),
                                          lilv_port_has_property (plugin, port, integer.get()) });
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);
    }

    // The latency port's index means something only if there is such a port; otherwise latencyPort
    // stays empty.
    if (lilv_plugin_has_latency (plugin))
        description.latencyPort = text (
            lilv_port_get_symbol (plugin,
                                  lilv_plugin_get_port_by_index (plugin, lilv_plugin_get_latency_port_index (plugin))));

    const auto presetClass = uri (world.get(), LV2_PRESETS__Preset);
    const auto label = uri (world.get(), LILV_NS_RDFS "label");
    const Nodes presets (lilv_plugin_get_related (plugin, presetClass.get()), lilv_nodes_free);
    LILV_FOREACH (nodes, i, presets.get())
    {
        const auto* preset = lilv_nodes_get (presets.get(), i);
        // A bundle's manifest often only names a preset and points to the file that describes it.
        // That file must be loaded before the label is asked for, or the label could come out
        // empty.
        lilv_world_load_resource (world.get(), preset);
        description.presets.push_back (
            textOf ({ lilv_world_get (world.get(), preset, label.get(), nullptr), lilv_node_free }));
    }
    // Sorted by label, so that the result does not hang on the order in which lilv lists them.
    std::sort (description.presets.begin(), description.presets.end());

    description.modgui = describeModGui (world.get(), plugin);
    return description;
}

} // namespace kv7lv2
