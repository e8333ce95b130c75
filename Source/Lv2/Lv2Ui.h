// The pedal's editor as an LV2 X11 UI: embedded in the window the host
// gives it, drawn at the host's scale factor, on the plug-in instance itself
// (instance access). It shows the values the host sets on the control ports,
// and writes the player's turns of the knobs and presses of the footswitch
// back to those ports, touched around each edit where the host offers touch.
// The host lends it its UI thread through the idle interface.
#pragma once

#include "Lv2/Lv2Instance.h"

#include <lv2/ui/ui.h>

#include <optional>

namespace juce::detail
{
class HostDrivenEventLoop;
}

namespace kv7::lv2
{

class EditorUi final : private juce::Component, private juce::AudioProcessorParameter::Listener
{
public:
    struct HostFeatures
    {
        LV2UI_Widget parent;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Resize* resize;       // may be null
        const LV2UI_Touch* touch;         // may be null
        const LV2_URID_Map* map;          // may be null
        std::optional<float> scaleFactor; // the host's, if it gives one
    };

    EditorUi (Instance& instance, const HostFeatures& host);
    ~EditorUi() override;

    LV2UI_Widget widget();

    // The host tells the UI a port's value (a float, protocol 0).
    void portEvent (uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);
    void idle();

    uint32_t getOptions (LV2_Options_Option* options);
    uint32_t setOptions (const LV2_Options_Option* options);

private:
    void applyScale();
    void paint (juce::Graphics&) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool starting) override;
    void touch (size_t parameter, bool grabbed);

    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
    Instance& instance;
    const HostFeatures host;
    const Urids urids;
    float scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingFromHost = false;
    std::array<bool, parameters.size()> touched{};
};

} // namespace kv7::lv2
