// The library's entry points as LV2 hosts find them: lv2_descriptor for the
// stereo and the mono pedal (the same library lies in both bundles, each of
// whose manifests names its own pedal), and lv2ui_descriptor for their
// editors.

#include "Lv2/Lv2Instance.h"
#include "Lv2/Lv2Ui.h"

#include <lv2/instance-access/instance-access.h>

#include <optional>

namespace kv7::lv2
{
namespace
{
Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }
EditorUi& uiOf (LV2UI_Handle handle) { return *static_cast<EditorUi*> (handle); }

template <const Pedal& pedal>
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    // Nothing may be thrown through the host's C call: a pedal that cannot
    // be made is no instance.
    try
    {
        return new Instance (pedal, sampleRate, features);
    }
    catch (...)
    {
        return nullptr;
    }
}

// A state call that fails (memory, say) fails as a status.
template <typename Call>
LV2_State_Status statusOf (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state{
        [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle h, uint32_t, const LV2_Feature* const*)
        { return statusOf ([&] { return instanceOf (handle).save (store, h); }); },
        [] (LV2_Handle handle,
            LV2_State_Retrieve_Function retrieve,
            LV2_State_Handle h,
            uint32_t,
            const LV2_Feature* const*) { return statusOf ([&] { return instanceOf (handle).restore (retrieve, h); }); },
    };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

template <const Pedal& pedal>
constexpr LV2_Descriptor descriptorOf()
{
    return { pedal.uri.data(),
             instantiate<pedal>,
             [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
             [] (LV2_Handle handle) { instanceOf (handle).activate(); },
             [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
             [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
             [] (LV2_Handle handle) { delete &instanceOf (handle); },
             extensionData };
}

const LV2_Descriptor descriptors[] = { descriptorOf<stereoPedal>(), descriptorOf<monoPedal>() };

//==============================================================================
// The editors' URIs, made once: the descriptors hold pointers to them.
const std::string uiUris[] = { uiUri (stereoPedal), uiUri (monoPedal) };

// The scale the host asks the editor to be drawn at (ui:scaleFactor), if it
// asks: jalv 1.6 does not.
std::optional<float> hostScale (const LV2_Feature* const* features, const char* pluginUri)
{
    const Urids urids (static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map)), pluginUri);
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (const auto scale = numericOption (urids, options, urids.scaleFactor))
        return static_cast<float> (*scale);
    return {};
}

// The editor works on the instance itself and embeds in the host's window:
// a host that offers neither gets no editor (hosts then show their own).
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*,
                            const char* pluginUri,
                            const char*,
                            LV2UI_Write_Function write,
                            LV2UI_Controller controller,
                            LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    auto* instance = static_cast<Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
    if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr || pluginUri == nullptr
        || instance->getPedal().uri != pluginUri)
        return nullptr;

    try
    {
        auto* ui = new EditorUi (*instance,
                                 { parent,
                                   write,
                                   controller,
                                   static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)),
                                   static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch)),
                                   static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map)),
                                   hostScale (features, pluginUri) });
        *widget = ui->widget();
        return ui;
    }
    catch (...)
    {
        return nullptr;
    }
}

void cleanupUi (LV2UI_Handle handle) { delete &uiOf (handle); }

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    uiOf (handle).portEvent (port, size, protocol, buffer);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle{ [] (LV2UI_Handle handle)
                                            {
                                                uiOf (handle).idle();
                                                return 0;
                                            } };
    static const LV2_Options_Interface options{
        [] (LV2_Handle handle, LV2_Options_Option* o) { return uiOf (handle).getOptions (o); },
        [] (LV2_Handle handle, const LV2_Options_Option* o) { return uiOf (handle).setOptions (o); },
    };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;
    return nullptr;
}

const LV2UI_Descriptor uiDescriptors[] = {
    { uiUris[0].c_str(), instantiateUi, cleanupUi, portEvent, uiExtensionData },
    { uiUris[1].c_str(), instantiateUi, cleanupUi, portEvent, uiExtensionData },
};
} // namespace
} // namespace kv7::lv2

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        return index < std::size (kv7::lv2::descriptors) ? &kv7::lv2::descriptors[index] : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        return index < std::size (kv7::lv2::uiDescriptors) ? &kv7::lv2::uiDescriptors[index] : nullptr;
    }
}
