#include "AudioDeviceWatch.h"

namespace
{
// How often the device is checked, and looked for again once it has gone:
// looking for a lost device opens it again (a client of the JACK server, or
// the ALSA device), so not too often.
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

void AudioDeviceWatch::timerCallback()
{
    auto* device = devices.getCurrentAudioDevice();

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
    // No device at all is the player's choice (or the start without one), or,
    // while waiting, the last attempt to open the lost one again.
    if (! waiting && device != nullptr)
    {
        waiting = true;
        lost();
    }

    if (waiting)
        reopenWhenBack();
}

void AudioDeviceWatch::reopenWhenBack()
{
    const auto setup = devices.getAudioDeviceSetup();

    // The player chose no device while waiting: there is nothing to bring back.
    if (devices.getCurrentDeviceTypeObject() == nullptr
        || (setup.outputDeviceName.isEmpty() && setup.inputDeviceName.isEmpty()))
    {
        waiting = false;
        return;
    }

    // Opening the device again is how the app asks whether it is back: while
    // it is gone the attempt fails at once, and the app goes on waiting with
    // no device. It does not scan for devices to find out, since a JACK scan
    // opens and closes a client of its own at every look, and libjack (1.9)
    // cancels a closing client's thread even while it holds libjack's lock
    // for a client that is joining, which then freezes the app at its next
    // client.
    devices.closeAudioDevice();
    devices.restartLastAudioDevice();
}
