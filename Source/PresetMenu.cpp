/*
 * Turns factory presets into parameter changes and recognises them again from the parameters'
 * values. Applying a preset and comparing with one both walk controlValues and find each parameter
 * by its ID, in the normalised 0 to 1 range. The menu's ticks and ActivePreset rest on that same
 * comparison, so a preset counts as current however its values were reached.
 */
#include "PresetMenu.h"

namespace kv7
{

namespace
{
juce::AudioProcessorParameter* parameterOf (juce::AudioProcessor& pedal, const char* id)
{
    for (auto* parameter : pedal.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->getParameterID() == id)
                return parameter;

    // Where assertions are compiled out, the null return makes standsAt report no match and
    // applyFactoryPreset skip that control.
    jassertfalse; // every preset value has its parameter
    return nullptr;
}

// Well within the knobs' smallest step, beyond any rounding on the way in.
constexpr float sameKnobTolerance = 1.0e-4f;

bool standsAt (juce::AudioProcessor& pedal, const FactoryPreset& preset)
{
    for (const auto& control : controlValues (preset))
    {
        // string_view compares the characters; two const char* would compare addresses.
        if (std::string_view (control.id) == ParamIDs::bypass)
            continue;

        // A knob at 0.50005 still matches a preset's 0.5, while one at 0.5002 does not.
        if (auto* parameter = parameterOf (pedal, control.id);
            parameter == nullptr || std::abs (parameter->getValue() - control.value) > sameKnobTolerance)
            return false;
    }
    return true;
}
} // namespace

void applyFactoryPreset (juce::AudioProcessor& pedal, const FactoryPreset& preset)
{
    for (const auto& control : controlValues (preset))
    {
        if (auto* parameter = parameterOf (pedal, control.id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (control.value);
            parameter->endChangeGesture();
        }
    }
}

const FactoryPreset* presetStoodAt (juce::AudioProcessor& pedal)
{
    // Should two presets share the same knob values, the earlier one is returned.
    for (const auto& preset : factoryPresets)
        if (standsAt (pedal, preset))
            return &preset;
    return nullptr;
}

juce::PopupMenu factoryPresetMenu (juce::AudioProcessor& pedal)
{
    juce::PopupMenu menu;
    // The item's action runs after this function has returned, so the pedal must outlive the menu.
    for (const auto& preset : factoryPresets)
        menu.addItem (juce::String (preset.name.data(), preset.name.size()),
                      true,
                      standsAt (pedal, preset),
                      [&pedal, &preset] { applyFactoryPreset (pedal, preset); });
    return menu;
}

bool ActivePreset::update (juce::AudioProcessor& pedal)
{
    const auto before = std::make_pair (current, isEdited);

    if (const auto* stoodAt = presetStoodAt (pedal))
    {
        current = stoodAt;
        isEdited = false;
    }
    else
    {
        // Keeps the last matched preset and marks it edited; before any match there is none to
        // edit, so the flag stays false.
        isEdited = current != nullptr;
    }

    return std::make_pair (current, isEdited) != before;
}

juce::String ActivePreset::windowTitle (const juce::String& appName) const
{
    if (current == nullptr)
        return appName;

    // The preset first, as desktops title a document's window: where the
    // title is cut short, the app's name goes first.
    return juce::String (current->name.data(), current->name.size()) + (isEdited ? " (edited)" : "")
           + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + appName;
}

} // namespace kv7
