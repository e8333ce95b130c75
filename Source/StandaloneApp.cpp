// The standalone app, kv7-fuzz: JUCE's standalone window around the pedal,
// with its audio settings, the input muted until the player unmutes it (a
// guitar into a laptop with speakers would howl) and the pedal's settings
// kept between runs. What differs from JUCE's own app: it plays through JACK
// when a JACK server (or PipeWire's JACK layer) runs and no other device was
// chosen before, it says so when it finds no audio device at all, and when
// its device goes away it says so and plays again once the device is back;
// its command line (AppOptions.h) starts it headless, at a preset, with its
// input live, on a named JACK server, wired to named ports; and a MIDI foot
// controller plays it (FootController.h).

// Before JUCE's plug-in client headers, which define Component as a macro.
#include "FootControllerPanel.h"

#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "AppOptions.h"
#include "AudioDeviceWatch.h"
#include "DesktopScale.h"
#include "JackDevice.h"
#include "LibJack.h"
#include "PedalWindowTitle.h"
#include "PluginEditor.h"
#include "PresetMenu.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
// Set by SIGTERM, SIGINT or SIGHUP (a session manager, logout, Ctrl+C, the
// SSH session that started it closing); the app then quits as from its
// close button, saving the pedal's settings.
volatile std::sig_atomic_t quitSignalled = 0;

void signalQuit (int) { quitSignalled = 1; }

// The sound server the app looks for, as a headless rig's player names it.
juce::String serverLookedFor()
{
    if (const auto* jack = libJack(); jack != nullptr && jack->isPipeWire)
        return "PipeWire (through its JACK layer)";

    const auto name = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    return "the JACK server \"" + (name.isEmpty() ? juce::String ("default") : name)
           + "\" (--server or JACK_DEFAULT_SERVER names another), or PipeWire";
}

// What the app says when it finds no device: the window's player has the
// audio settings, a headless rig's its command line.
juce::String noDeviceMessage (bool headless)
{
    if (! headless)
        return "KV-7 Fuzz found no audio device to play through. Start JACK (or PipeWire) or connect a sound card, "
               "then choose it under Options > Audio/MIDI Settings.";

    return "KV-7 Fuzz found no audio device to play through: it looked for " + serverLookedFor()
           + ". It plays as soon as that server runs with a device (--connect-input and --connect-output name "
             "the ports it is wired to).";
}

juce::String lostDeviceMessage (bool headless)
{
    if (! headless)
        return "KV-7 Fuzz lost its audio device, so the pedal is silent. It plays again as soon as the device is "
               "back, or choose another under Options > Audio/MIDI Settings.";

    return "KV-7 Fuzz lost its audio device, so the pedal is silent. It plays again as soon as the device is back "
           "(it looks for "
           + serverLookedFor() + ").";
}

// What the pedal's face says while it cannot play.
constexpr auto noDeviceSilence = "No audio device: the pedal is silent";
constexpr auto lostDeviceSilence = "Audio device lost: the pedal is silent";

// What the app says while a side of its JACK device is wired to nothing.
constexpr auto noCaptureMessage = "KV-7 Fuzz has no capture device to play from (a sound card's input, a PipeWire "
                                  "source), so its inputs are wired to nothing until one comes.";
constexpr auto noPlaybackMessage = "KV-7 Fuzz has no playback device to play into (a sound card's output, a "
                                   "PipeWire sink), so its outputs are wired to nothing until one comes.";

juce::String silenceOf (const kv7::JackWiringState& wiring)
{
    if (wiring.noInput && wiring.noOutput)
        return "No capture or playback device: the pedal is silent";
    if (wiring.noInput)
        return "No capture device: the pedal hears nothing";
    if (wiring.noOutput)
        return "No playback device: the pedal is silent";
    return {};
}

// JUCE's holder opens its device as it is made, before the app can add its
// JACK device type (for a saved JACK setup it opens the default device of
// another type, if any); so the app's saved audio setup is opened again once
// the type is there, when that setup plays through JACK, and JACK is chosen
// when no setup was saved before and a JACK server runs. A saved JACK setup
// stays JACK's while no server runs, for the server to be taken once it
// starts (a sound card opened meanwhile would keep a jackd from it), and
// where the saved device is gone, the server's default (any device) is taken.
void addJackDevices (juce::StandalonePluginHolder& holder,
                     const juce::XmlElement* savedSetup,
                     const kv7::AppOptions& options,
                     kv7::FootController& footController)
{
    auto jack = kv7::createJackDeviceType (
        JucePlugin_Name,
        { options.inputConnections, options.outputConnections, options.midiConnections, options.midiDevices },
        &footController,
        [processor = holder.processor.get()] { return processor->getLatencySamples(); });
    jack->scanForDevices();
    auto& type = *jack;
    const auto serverRuns = ! jack->getDeviceNames().isEmpty();

    auto& devices = holder.deviceManager;
    devices.addAudioDeviceType (std::move (jack));

    if (savedSetup != nullptr)
    {
        if (savedSetup->getStringAttribute ("deviceType") == kv7::jackDeviceTypeName)
        {
            devices.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(), savedSetup, false);
            if (devices.getCurrentAudioDevice() == nullptr && serverRuns)
                AudioDeviceWatch::openSavedOrDefault (devices, type);
        }
    }
    else if (serverRuns)
    {
        devices.setCurrentAudioDeviceType (kv7::jackDeviceTypeName, true);
    }
}

// The settings key of the foot controller's mapping.
constexpr auto footControllerKey = "footController";

// JUCE's standalone window, its Options menu with the factory presets and
// the foot controller added, and its title naming the preset it plays (the
// pedal's face has no place for it).
class PedalWindow final : public juce::StandaloneFilterWindow, private juce::Timer
{
public:
    PedalWindow (const juce::String& title,
                 juce::Colour background,
                 std::unique_ptr<juce::StandalonePluginHolder> holder,
                 kv7::FootController& controller) :
        StandaloneFilterWindow (title, background, std::move (holder)), appName (title), footController (controller)
    {
        setLookAndFeel (&titleLook);
        timerCallback();
        startTimerHz (10);
    }

    ~PedalWindow() override
    {
        stopTimer();
        setLookAndFeel (nullptr);
    }

private:
    // The knobs move from the window, the menu and MIDI alike: each is seen here.
    void timerCallback() override
    {
        if (activePreset.update (*pluginHolder->processor))
            setName (activePreset.windowTitle (appName));
    }

    // JUCE builds this menu in its button handler: items 1 to 4 and their
    // numbers are JUCE's own, which its handleMenuResult takes.
    static constexpr int footControllerItem = 100;

    void buttonClicked (juce::Button* button) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.addItem (footControllerItem, "MIDI Foot Controller...");
        menu.addSeparator();
        menu.addSubMenu ("Factory Presets", kv7::factoryPresetMenu (*pluginHolder->processor));
        menu.addSeparator();
        menu.addItem (2, TRANS ("Save current state..."));
        menu.addItem (3, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (4, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button),
                            juce::ModalCallbackFunction::forComponent (chosen, this));
    }

    static void chosen (int result, PedalWindow* window)
    {
        if (window == nullptr || result == 0)
            return;

        if (result == footControllerItem)
            kv7::FootControllerPanel::show (window->footController, window);
        else
            window->handleMenuResult (result);
    }

    const juce::String appName;
    kv7::FootController& footController;
    kv7::ActivePreset activePreset;
    kv7::PedalWindowTitleLook titleLook;
};

// The foot controller's mapping as the settings keep it: a mapping that no
// longer reads leaves the defaults, and the app says so.
void loadMapping (kv7::FootController& footController, juce::PropertiesFile& userSettings)
{
    if (! userSettings.containsKey (footControllerKey))
        return;

    const auto text = userSettings.getValue (footControllerKey);
    if (const auto mapping = kv7::mappingFromText (text.toStdString()))
        footController.setMapping (*mapping);
    else
        std::cerr << "KV-7 Fuzz could not read its saved MIDI foot controller mapping (\"" << text
                  << "\"), so it uses the defaults: " << kv7::toText ({}) << ".\n";
}

class StandaloneApp final : public juce::JUCEApplication, private juce::Timer, private juce::ChangeListener
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto commandLine = kv7::parseAppCommandLine (getCommandLineParameterArray());
        if (commandLine.exitStatus.has_value())
        {
            (commandLine.toStandardError ? std::cerr : std::cout) << commandLine.text << std::flush;
            setApplicationReturnValue (*commandLine.exitStatus);
            quit();
            return;
        }
        const auto& options = commandLine.options;

        std::signal (SIGTERM, signalQuit);
        std::signal (SIGINT, signalQuit);
        std::signal (SIGHUP, signalQuit);
        startTimer (100);

        // libjack takes the server a client joins from the environment, and
        // PipeWire's JACK layer the period a client asks for.
        if (options.server.isNotEmpty())
            setenv ("JACK_DEFAULT_SERVER", options.server.toRawUTF8(), 1);
        if (options.period.has_value())
            askPipeWireForPeriod (*options.period);
        else if (std::getenv ("PIPEWIRE_LATENCY") == nullptr)
            askPipeWireForPeriod (defaultPipeWirePeriod);

        auto& userSettings = *settings.getUserSettings();
        const auto savedSetup = userSettings.getXmlValue ("audioSetup");
        if (savedSetup != nullptr)
        {
            kv7::chooseAnyDeviceForEmptyChoices (*savedSetup);
            userSettings.setValue ("audioSetup", savedSetup.get());
        }
        savedInputMute = userSettings.getBoolValue ("shouldMuteInput", true);

        auto holder = std::make_unique<juce::StandalonePluginHolder> (&userSettings, false, juce::String(), nullptr);
        auto& devices = holder->deviceManager;

        // The foot controller hears the JACK device's MIDI port, and the MIDI
        // inputs chosen in the audio settings.
        footController = std::make_unique<kv7::FootController> (*holder->processor);
        loadMapping (*footController, userSettings);
        footController->onMappingChanged = [this] {
            settings.getUserSettings()->setValue (footControllerKey,
                                                  juce::String (kv7::toText (footController->mapping())));
        };
        devices.addMidiInputDeviceCallback ({}, footController.get());

        // The preset the command line names, over the saved knobs, before the
        // JACK device starts the pedal: it starts at the preset, as one set so
        // in a host does, rather than turning to it from the saved knobs.
        if (options.preset != nullptr)
            kv7::applyFactoryPreset (*holder->processor, *options.preset);

        // JUCE hands the input mute to the audio thread from the message
        // loop, so the first blocks would go muted although the player had
        // unmuted the input: it takes effect from the first block instead.
        holder->valueChanged (holder->getMuteInputValue());

        addJackDevices (*holder, savedSetup.get(), options, *footController);
        devices.addChangeListener (this);
        reportWiring (devices);

        // The input the command line names, over the saved mute (which JUCE
        // reloads with a saved JACK setup), taking effect at once as above.
        inputMuteGiven = options.inputLive.has_value();
        if (inputMuteGiven)
        {
            holder->getMuteInputValue().setValue (! *options.inputLive);
            holder->valueChanged (holder->getMuteInputValue());
        }

        const auto noDevice = devices.getCurrentAudioDevice() == nullptr;
        headless = options.headless || juce::Desktop::getInstance().getDisplays().displays.isEmpty();

        if (noDevice)
            std::cerr << noDeviceMessage (headless) << '\n';

        deviceWatch = std::make_unique<AudioDeviceWatch> (
            devices,
            [this] { deviceLost(); },
            [this] (const juce::String& name) { deviceBack (name); });

        // A JACK server (or PipeWire) that starts after the app is taken.
        if (noDevice)
            deviceWatch->lookFor (kv7::jackDeviceTypeName, [this] (const juce::String& name) { deviceFound (name); });

        if (headless)
        {
            // Without a window the app still plays, with the pedal as it was saved.
            pluginHolder = std::move (holder);
            return;
        }

        // The desktop's scale where JUCE found none (it scales each display by
        // XSETTINGS, or by the monitor's own dots per inch).
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            display != nullptr && juce::approximatelyEqual (display->scale, 1.0))
            juce::Desktop::getInstance().setGlobalScaleFactor (static_cast<float> (kv7::desktopScaleFromEnvironment()));

        window = std::make_unique<PedalWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder),
            *footController);
        window->setVisible (true);

        if (noDevice)
        {
            showSilence (noDeviceSilence);
            noDeviceBox = showWarning ("No audio device", noDeviceMessage (headless));
        }
    }

    void shutdown() override
    {
        stopTimer();
        if (auto* holder = activeHolder())
            holder->deviceManager.removeChangeListener (this);
        deviceWatch = nullptr;
        lostDeviceBox = {};
        noDeviceBox = {};
        pluginHolder = nullptr;
        window = nullptr;
        footController = nullptr;

        // A mute the command line set was this run's: the window finds the
        // input as the player left it.
        if (inputMuteGiven)
            settings.getUserSettings()->setValue ("shouldMuteInput", savedInputMute);
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // A message box still open closes first; the quit follows.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ScopedMessageBox showWarning (const juce::String& title, const juce::String& message)
    {
        if (window == nullptr)
            return {};

        return juce::AlertWindow::showScopedAsync (juce::MessageBoxOptions()
                                                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                       .withTitle (title)
                                                       .withMessage (message)
                                                       .withButton ("OK")
                                                       .withAssociatedComponent (window.get()),
                                                   nullptr);
    }

    juce::StandalonePluginHolder* activeHolder() const
    {
        return window != nullptr ? window->pluginHolder.get() : pluginHolder.get();
    }

    // The face says why the pedal is silent, for as long as it is: its
    // device gone, else a side of it wired to nothing.
    void showSilence (const juce::String& reason)
    {
        deviceSilence = reason;
        showWhyItIsSilent();
    }

    void showWhyItIsSilent()
    {
        if (window != nullptr)
            if (auto* editor = dynamic_cast<Kv7Editor*> (window->pluginHolder->processor->getActiveEditor()))
                editor->setSilence (deviceSilence.isNotEmpty() ? deviceSilence : silenceOf (wiring));
    }

    // The device changed (opened, its ports wired or unwired, its period
    // changed): the app says which side is wired to nothing, and the period
    // it plays at.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (auto* holder = activeHolder())
            reportWiring (holder->deviceManager);
    }

    void reportWiring (juce::AudioDeviceManager& devices)
    {
        auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr || ! device->isOpen() || device->getTypeName() != kv7::jackDeviceTypeName)
            return;

        const auto nowWired = kv7::jackWiringOf (*device);
        if (! wiringKnown || ! (nowWired == wiring))
        {
            if (nowWired.noInput && (! wiringKnown || ! wiring.noInput))
                std::cerr << noCaptureMessage << '\n';
            if (nowWired.noOutput && (! wiringKnown || ! wiring.noOutput))
                std::cerr << noPlaybackMessage << '\n';
            if (wiringKnown && wiring.noInput && ! nowWired.noInput)
                std::cerr << "KV-7 Fuzz's inputs are wired to a capture device again.\n";
            if (wiringKnown && wiring.noOutput && ! nowWired.noOutput)
                std::cerr << "KV-7 Fuzz's outputs are wired to a playback device again.\n";
            wiring = nowWired;
            wiringKnown = true;
            showWhyItIsSilent();
        }

        const auto frames = device->getCurrentBufferSizeSamples();
        const auto rate = device->getCurrentSampleRate();
        if (frames != periodShown && rate > 0.0)
        {
            periodShown = frames;
            std::cerr << "KV-7 Fuzz plays at " << frames << " frames a period ("
                      << juce::String (1000.0 * frames / rate, 1) << " ms at " << juce::roundToInt (rate) << " Hz).\n";
        }
    }

    void deviceLost()
    {
        std::cerr << lostDeviceMessage (headless) << '\n';
        showSilence (lostDeviceSilence);
        lostDeviceBox = showWarning ("Audio device lost", lostDeviceMessage (headless));
    }

    void deviceBack (const juce::String& deviceName)
    {
        std::cerr << "KV-7 Fuzz plays again through " << deviceName << ".\n";
        showSilence ({});
        lostDeviceBox = {};
    }

    void deviceFound (const juce::String& deviceName)
    {
        std::cerr << "KV-7 Fuzz found " << deviceName << " and plays through it.\n";
        showSilence ({});
        noDeviceBox = {};
    }

    void timerCallback() override
    {
        if (quitSignalled != 0)
        {
            quitSignalled = 0;
            systemRequestedQuit();
        }
    }

    juce::ApplicationProperties settings;
    bool inputMuteGiven = false, savedInputMute = true;
    bool headless = false; // no window: the messages name the command line's options
    // Declared before the devices that send it MIDI, so it goes after them.
    std::unique_ptr<kv7::FootController> footController;
    std::unique_ptr<PedalWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    // Declared after the holder whose devices it watches, so it goes first.
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
    juce::ScopedMessageBox lostDeviceBox, noDeviceBox;
    juce::String deviceSilence;
    kv7::JackWiringState wiring;
    bool wiringKnown = false;
    int periodShown = 0;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
