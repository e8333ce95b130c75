// Watches the app's audio device. When the device the pedal plays through
// goes away (its JACK server stops, a USB interface is pulled out), the app
// says so; as soon as the same device is there again it is opened again, and
// the app says that the pedal plays. Choosing another device in the audio
// settings ends the wait as well.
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

private:
    void timerCallback() override;
    void reopenWhenBack();

    juce::AudioDeviceManager& devices;
    std::function<void()> lost;
    std::function<void (const juce::String&)> back;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceWatch)
};
