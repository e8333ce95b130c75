#include "AudioDeviceWatch.h"

namespace
{
// How often the device is checked, and looked for again once it has gone:
// scanning asks the JACK server (or ALSA) for its devices, so not too often.
constexpr int checkIntervalMs = 500;
} // namespace

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& devicesToWatch,
                                    std::function<void()> onLost,
                                    std::function<void (const juce::String&)> onBack) :
    devices (devicesToWatch), lost (std::move (onLost)), back (std::move (onBack))
{
    startTimer (checkIntervalMs);
}

AudioDeviceWatch::~AudioDeviceWatch() { stopTimer(); }

void AudioDeviceWatch::lookFor (const juce::String& typeName, std::function<void (const juce::String&)> onFound)
{
    typeToLookFor = typeName;
    found = std::move (onFound);
}

void AudioDeviceWatch::timerCallback()
{
    auto* device = devices.getCurrentAudioDevice();

    // A device there (found, or chosen by the player) ends the looking.
    if (device != nullptr)
        typeToLookFor.clear();
    else if (typeToLookFor.isNotEmpty())
        openWhenFound();

    if (device != nullptr && device->isOpen() && device->isPlaying())
    {
        if (waiting)
        {
            waiting = false;
            back (device->getName());
        }
        return;
    }

    // A device that is still there but no longer plays was lost: JUCE's JACK
    // device closes itself when its server shuts down, and keeps the object.
    // No device at all is the player's choice (or the start without one).
    if (! waiting && device != nullptr)
    {
        waiting = true;
        lost();
    }

    if (waiting)
        reopenWhenBack();
}

void AudioDeviceWatch::openWhenFound()
{
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != typeToLookFor)
            continue;

        type->scanForDevices();
        if (type->getDeviceNames().isEmpty() && type->getDeviceNames (true).isEmpty())
            return;

        if (openSavedOrDefault (devices, *type))
        {
            typeToLookFor.clear();
            found (devices.getCurrentAudioDevice()->getName());
        }
        return;
    }
}

bool AudioDeviceWatch::openSavedOrDefault (juce::AudioDeviceManager& devices, juce::AudioIODeviceType& type)
{
    // JUCE 8.0.6's setCurrentAudioDeviceType does nothing when the type is
    // already the current one, as it is where a saved setup of this type
    // found no device at the start; so the setup is set here. A saved device
    // of the type (as the settings keep it) is taken where it is there.
    auto setup = devices.getAudioDeviceSetup();
    const auto saved = devices.createStateXml();

    if (saved != nullptr && saved->getStringAttribute ("deviceType") == type.getTypeName())
    {
        setup.inputDeviceName = saved->getStringAttribute ("audioInputDeviceName");
        setup.outputDeviceName = saved->getStringAttribute ("audioOutputDeviceName");
    }

    const auto thereOrDefault = [&] (juce::String& name, bool asInput)
    {
        const auto names = type.getDeviceNames (asInput);
        if (! names.contains (name))
            name = names[type.getDefaultDeviceIndex (asInput)];
    };
    thereOrDefault (setup.inputDeviceName, true);
    thereOrDefault (setup.outputDeviceName, false);

    if (devices.getCurrentAudioDeviceType() != type.getTypeName())
        devices.setCurrentAudioDeviceType (type.getTypeName(), true);

    if (devices.getCurrentAudioDevice() == nullptr)
        devices.setAudioDeviceSetup (setup, true);

    return devices.getCurrentAudioDevice() != nullptr;
}

void AudioDeviceWatch::reopenWhenBack()
{
    auto* type = devices.getCurrentDeviceTypeObject();
    const auto setup = devices.getAudioDeviceSetup();

    // The player chose no device while waiting: there is nothing to bring back.
    if (type == nullptr || (setup.outputDeviceName.isEmpty() && setup.inputDeviceName.isEmpty()))
    {
        waiting = false;
        return;
    }

    type->scanForDevices();
    const auto isBack = [&] (const juce::String& name, bool asInput)
    { return name.isEmpty() || type->getDeviceNames (asInput).contains (name); };

    if (isBack (setup.outputDeviceName, false) && isBack (setup.inputDeviceName, true))
    {
        devices.closeAudioDevice();
        devices.restartLastAudioDevice();
    }
}
