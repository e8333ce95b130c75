// The pedal's editor as an LV2 X11 UI: embedded in the window the host
// gives it, drawn at the host's scale factor, on the plug-in instance itself
// (instance access). It shows the values the host sets on the control ports,
// and writes the player's turns of the knobs and presses of the footswitch
// back to those ports, touched around each edit where the host offers touch.
// The host lends it its UI thread through the idle interface. JUCE's GUI is
// there while an editor is, and only then.
#pragma once

#include "Lv2/Lv2Instance.h"

#include <lv2/ui/ui.h>

#include <optional>

namespace kv7::lv2
{

// JUCE's GUI, brought up by the first editor the host opens and taken down
// with the last: its message manager, run on the host's UI thread, and
// through it its X display. The pedal's DSP needs none of it, so a host that
// shows no editor has no X connection of ours, and one that closed the
// editor keeps none open to an X server that may go.
class JuceGui
{
public:
    JuceGui();
    JuceGui (const JuceGui&) = delete;
    JuceGui& operator= (const JuceGui&) = delete;

    // On the host's UI thread: JUCE's messages and X events waiting there.
    void dispatchPendingMessages();

private:
    std::optional<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// The editor's GUI comes first among its bases, so that it is there before
// the editor's window is made and goes only after the window has.
class EditorUi final : private JuceGui, private juce::Component, private juce::AudioProcessorParameter::Listener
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
    // The size of the editor's window in the display's pixels, and that
    // size as the least the host may make it.
    juce::Point<int> windowSize() const;
    void hintWindowSize();
    void paint (juce::Graphics&) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool starting) override;
    void touch (size_t parameter, bool grabbed);

    Instance& instance;
    const HostFeatures host;
    const Urids urids;
    float scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingFromHost = false;
    std::array<bool, parameters.size()> touched{};
};

} // namespace kv7::lv2
