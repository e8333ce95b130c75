// JUCE's message loop for plug-ins needs its X11 declarations, which must
// come after juce_dsp (X11's None macro breaks its headers).
#include <juce_dsp/juce_dsp.h>
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2/Lv2Ui.h"

#include "DesktopScale.h"
#include "Lv2/WindowManagerAtoms.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <stdexcept>

namespace kv7::lv2
{

namespace
{
// The scale a host may ask for: below 1 or above 8 no face is readable.
float usableScale (float scale) noexcept { return std::isfinite (scale) ? juce::jlimit (1.0f, 8.0f, scale) : 1.0f; }

// The scale JUCE draws its windows at by itself (XSETTINGS, the monitor's
// dots per inch), which the editor's own scale comes on top of.
float juceDisplayScale()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && display->scale > 0.0 ? static_cast<float> (display->scale) : 1.0f;
}

// suil 0.10.18's X11-in-Qt5 wrapper (jalv.qt5) gives its container the
// minimum size the editor's window hints, and resizes the editor's window to
// the container as Qt lays it out, in Qt's logical pixels: at
// QT_SCALE_FACTOR=2 that was often less than the face, whose bottom it cut.
// JUCE 8.0.6 hints no minimum on an embedded window (its setBounds replaces
// the hints with a size alone), so the editor adds one after JUCE's.
void hintMinimumSize (juce::ComponentPeer* peer, int width, int height)
{
    auto* xWindows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = xWindows != nullptr ? xWindows->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return;

    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints (display, window, &hints, &supplied);
    hints.flags |= PMinSize;
    hints.min_width = width;
    hints.min_height = height;
    XSetWMNormalHints (display, window, &hints);
    // The host reads them as soon as it has the window.
    XSync (display, False);
}

// Where the host gives no scale, the desktop's, as the app takes it: JUCE's
// own, else GDK_SCALE or Xft.dpi.
float desktopScale()
{
    const auto own = juceDisplayScale();
    return juce::approximatelyEqual (own, 1.0f) ? static_cast<float> (kv7::desktopScaleFromEnvironment()) : own;
}

// A new editor that the processor knows as its active one. JUCE 9 deprecated
// createEditorIfNeeded for createEditorAndMakeActive (which makes none while
// another is active, where the old one handed that out); JUCE 8 has only the
// old name.
juce::AudioProcessorEditor* createActiveEditor (juce::AudioProcessor& processor)
{
#if JUCE_MAJOR_VERSION >= 9
    return processor.createEditorAndMakeActive();
#else
    return processor.createEditorIfNeeded();
#endif
}
} // namespace

JuceGui::JuceGui()
{
    // The first editor comes before JUCE's display, whose atoms it makes.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        makeWindowManagerAtoms();

    initialiser.emplace();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void JuceGui::dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

//==============================================================================
EditorUi::EditorUi (Instance& inst, const HostFeatures& features) :
    instance (inst),
    host (features),
    urids (features.map, std::string (inst.getPedal().uri).c_str()),
    scaleFactor (usableScale (features.scaleFactor.value_or (desktopScale()))),
    editor (createActiveEditor (instance.getProcessor()))
{
    if (editor == nullptr)
        throw std::runtime_error ("the pedal made no editor");

    setOpaque (true);
    addAndMakeVisible (*editor);
    applyScale();
    addToDesktop (0, host.parent);
    hintWindowSize();
    setVisible (true);

    for (size_t i = 0; i < parameters.size(); ++i)
        instance.getProcessor().getParameters()[(int) i]->addListener (this);
}

EditorUi::~EditorUi()
{
    for (size_t i = 0; i < parameters.size(); ++i)
        instance.getProcessor().getParameters()[(int) i]->removeListener (this);

    // A host that closes the editor in the middle of a turn or a press gets
    // the edit's end, so its automation is not left touched.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (touched[i])
            touch (i, false);

    instance.getProcessor().editorBeingDeleted (editor.get());
    editor.reset();
}

LV2UI_Widget EditorUi::widget() { return reinterpret_cast<LV2UI_Widget> (getWindowHandle()); }

void EditorUi::applyScale()
{
    const auto displayScale = juceDisplayScale();
    editor->setScaleFactor (scaleFactor / displayScale);
    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (bounds.getWidth(), bounds.getHeight());

    // The host's window is measured in the display's pixels.
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, windowSize().x, windowSize().y);
    hintWindowSize();
}

juce::Point<int> EditorUi::windowSize() const
{
    const auto displayScale = juceDisplayScale();
    return { juce::roundToInt ((float) getWidth() * displayScale),
             juce::roundToInt ((float) getHeight() * displayScale) };
}

void EditorUi::hintWindowSize() { hintMinimumSize (getPeer(), windowSize().x, windowSize().y); }

void EditorUi::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

void EditorUi::portEvent (uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (protocol != 0 || size != sizeof (float) || buffer == nullptr)
        return;

    float value;
    std::memcpy (&value, buffer, sizeof (value));

    // The host's own value, not the player's edit: nothing goes back.
    const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
    instance.setParameterFromHostPort (port, value);
}

void EditorUi::idle()
{
    instance.passOnHostChanges();
    dispatchPendingMessages();
}

//==============================================================================
// A change made in the editor (on the host's UI thread) goes to the
// parameter's control port, so the host's value, its automation and its
// session follow the editor. Changes on other threads, and those the
// instance passes on from the host, came from the host.
void EditorUi::parameterValueChanged (int parameterIndex, float newValue)
{
    if (settingFromHost || instance.isPassingOnHostChange() || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        return;

    const auto* parameter =
        dynamic_cast<juce::RangedAudioParameter*> (instance.getProcessor().getParameters()[parameterIndex]);
    const auto value = parameter->convertFrom0to1 (newValue);
    host.write (host.controller,
                parameterPort (instance.getPedal(), (size_t) parameterIndex),
                sizeof (value),
                0,
                &value);
}

void EditorUi::parameterGestureChanged (int parameterIndex, bool starting)
{
    if (juce::MessageManager::existsAndIsCurrentThread()
        && juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        touch ((size_t) parameterIndex, starting);
}

void EditorUi::touch (size_t parameter, bool grabbed)
{
    touched[parameter] = grabbed;
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, parameterPort (instance.getPedal(), parameter), grabbed);
}

//==============================================================================
uint32_t EditorUi::getOptions (LV2_Options_Option* options)
{
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
    {
        if (option->context == LV2_OPTIONS_INSTANCE && option->key == urids.scaleFactor && urids.mapped)
        {
            option->type = urids.atomFloat;
            option->size = sizeof (float);
            option->value = &scaleFactor;
        }
    }
    return LV2_OPTIONS_SUCCESS;
}

uint32_t EditorUi::setOptions (const LV2_Options_Option* options)
{
    if (const auto scale = numericOption (urids, options, urids.scaleFactor); scale.has_value())
    {
        scaleFactor = usableScale (static_cast<float> (*scale));
        applyScale();
    }
    return LV2_OPTIONS_SUCCESS;
}

} // namespace kv7::lv2
