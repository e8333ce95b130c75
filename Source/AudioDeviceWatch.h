// Watches the app's audio device. When the device the pedal plays through
// goes away (its JACK server stops, a USB interface is pulled out), the app
// says so; as soon as the same device is there again it is opened again, and
// the app says that the pedal plays. Choosing another device in the audio
// settings ends the wait as well. And an app that started with no device at
// all takes the one a given device type finds (a JACK server started after
// the app): the saved device of that type where it is there, else the
// type's default, unless the player chooses one first.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

class AudioDeviceWatch final : private juce::Timer
{
public:
    AudioDeviceWatch (juce::AudioDeviceManager& devicesToWatch,
                      std::function<void()> onLost,
                      std::function<void (const juce::String& deviceName)> onBack);
    ~AudioDeviceWatch() override;

    // While there is no device, looks for one of this type at each check and
    // opens the first found; onFound is told its name.
    void lookFor (const juce::String& typeName, std::function<void (const juce::String& deviceName)> onFound);

    // Opens the saved device of the type, already scanned, where it is there,
    // else the type's default; whether a device is open now.
    static bool openSavedOrDefault (juce::AudioDeviceManager& devices, juce::AudioIODeviceType& type);

private:
    void timerCallback() override;
    void reopenWhenBack();
    void openWhenFound();

    juce::AudioDeviceManager& devices;
    std::function<void()> lost;
    std::function<void (const juce::String&)> back, found;
    juce::String typeToLookFor;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceWatch)
};
