// The LV2 pedals in jalv, LV2's reference host. Their editor as a player opens it:
// jalv.gtk3 under the tests' JACK server, the editor embedded in its window
// through suil, at the desktop's scale, showing the controls jalv sets, and
// closed with jalv. The desktop here says its scale with Xft.dpi, as KDE and
// Xfce do; jalv 1.6.6 passes the editor no ui:scaleFactor, so the editor
// takes the desktop's scale itself, where jalv 1.6.8 passes GTK's. (Under GDK_SCALE=2 GTK doubles the size the
// editor's window asks for once more: the face, drawn at 2, sits in the
// corner of a frame twice its size, too large for the tests' display.)
// jalv.qt5 at QT_SCALE_FACTOR=2 embeds the editor through suil's Qt5
// wrapper, which sized the editor's window to its own layout in Qt's logical
// pixels and cut the face's bottom in most opens; the editor's window now
// hints its size as its least. The face there is drawn at 1: jalv.qt5 passes
// no scale, and the desktop says none.
// And jalv's generic controls, which ask the pedal for its parameters' values.
#include "BundleHelpers.h"
#include "standalone/JackServer.h"
#include "standalone/XDisplay.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace kv7test;

TEST_CASE ("jalv: the LV2 pedals' editor opens in jalv at the desktop's scale, 1 and 2, drawn sharp there, shows "
           "the controls jalv sets, and closes with it",
           "[jalv]")
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        WARN ("not checked: no X display (run under xvfb-run)");
        return;
    }

    const Workspace work;
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));
    const auto lv2Folder = juce::File (KV7_LV2_BUNDLE).getParentDirectory().getFullPathName();

    struct Jalv
    {
        const char* program;
        const char* name; // its windows' class
        const char* environment;
    };
    const Jalv gtk{ KV7_JALV, "jalv.gtk3", "GDK_SCALE=" };
    const Jalv qtAt2{ KV7_JALV_QT, "jalv.qt5", "QT_SCALE_FACTOR=2" };

    struct Case
    {
        Jalv jalv;
        const char* uri;
        const char* scale;
        std::optional<std::string> resources;
        bool bypassed;
    };
    std::vector<Case> cases{
        { gtk, KV7_LV2_URI, "1", std::nullopt, false },
        { gtk, KV7_LV2_URI, "2", "Xft.dpi:\t192\n", true },
        { gtk, KV7_MONO_LV2_URI, "2", "Xft.dpi:\t192\n", false },
    };
    if (KV7_JALV_QT_PROVEN)
    {
        // suil's race went either way: opened three times.
        cases.push_back ({ qtAt2, KV7_LV2_URI, "1", std::nullopt, false });
        cases.push_back ({ qtAt2, KV7_LV2_URI, "1", std::nullopt, false });
        cases.push_back ({ qtAt2, KV7_MONO_LV2_URI, "1", std::nullopt, false });
    }

    // An X server left without clients starts afresh, dropping the
    // resources; one that loses its last client just as a new one sets them
    // may drop them after they were set. A connection held for the whole test
    // keeps it from ever being left so; the resources are set once for the
    // cases that share them.
    const x11::HeldServer keepsTheServer;
    REQUIRE (keepsTheServer.holds());
    std::optional<x11::ScopedResources> resources;
    std::optional<std::string> resourcesSet;
    int run = 0;
    for (const auto& c : cases)
    {
        INFO (c.uri << " in " << c.jalv.name << " (" << c.jalv.environment << ") on a desktop at " << c.scale
                    << (c.bypassed ? ", the footswitch set down by jalv" : ""));
        if (! resources.has_value() || resourcesSet != c.resources)
        {
            resources.reset();
            resources.emplace (c.resources);
            REQUIRE (resources->applied());
            resourcesSet = c.resources;
        }
        auto environment = jackEnvironment;
        environment.addArray (
            { "HOME=" + work.file ("home").getFullPathName(), "LV2_PATH=" + lv2Folder, c.jalv.environment });
        juce::StringArray command{ c.jalv.program };
        if (c.bypassed)
            command.addArray ({ "-c", "bypass=1" });
        command.add (c.uri);
        const auto log = work.folder.getChildFile ("jalv-" + juce::String (++run) + ".log");
        Background jalv (environment, command, log);

        // jalv 1.6.8 (Debian 13) tells the editor GTK's own scale, which it
        // prints before it shows its window, and the editor takes it; jalv
        // 1.6.6 (Debian 12) tells it none, and the editor takes the desktop's.
        REQUIRE (waitUntil ([&] { return x11::captureWindow (c.jalv.name).has_value() || ! jalv.running(); }));
        const auto told = log.loadFileAsString().fromFirstOccurrenceOf ("Scale factor:", false, false);
        const auto scale = told.isEmpty()
                               ? juce::String (c.scale)
                               : juce::String (told.upToFirstOccurrenceOf ("\n", false, false).trim().getFloatValue());
        INFO ("the scale jalv tells the editor: " << (told.isEmpty() ? "none" : scale));

        const auto faceFile = work.folder.getChildFile ("face-" + juce::String (run) + ".png");
        juce::StringArray snapshot{ KV7_SNAPSHOT, faceFile.getFullPathName(), "--scale", scale };
        if (c.bypassed)
            snapshot.add ("--bypassed");
        REQUIRE (runProgram (snapshot, work.folder).exitCode == 0);
        const auto face = x11::readPng (faceFile.getFullPathName().toStdString());
        REQUIRE (face.has_value());

        // At a whole scale the window shows the face pixel for pixel as the
        // editor draws it at that scale, below jalv's menu.
        auto difference = 1.0;
        std::string shown = "no window";
        waitUntil (
            [&]
            {
                if (const auto shot = x11::captureWindow (c.jalv.name))
                {
                    difference = x11::faceDifference (*shot, *face);
                    shown = std::to_string (shot->width) + " by " + std::to_string (shot->height);
                }
                return difference < 0.005 || ! jalv.running();
            });
        INFO ("jalv's window: " << shown << ", the face " << face->width << " by " << face->height);
        INFO (logsIn (work.folder));
        CHECK (difference < 0.005);
        CHECK (jalv.terminate() == 0);
    }
    CHECK (jackd->terminate() == 0);
}

TEST_CASE ("jalv: its generic controls ask both pedals for their values with patch:Get, and each answers with a "
           "patch:Set of every parameter",
           "[jalv]")
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        WARN ("not checked: no X display (run under xvfb-run)");
        return;
    }

    const Workspace work;
    removeWhatAKilledServerLeft();
    auto jackd = startJack (work.file ("jackd.log"));
    const auto lv2Folder = juce::File (KV7_LV2_BUNDLE).getParentDirectory().getFullPathName();
    const x11::ScopedResources keepsTheServer (std::nullopt);

    for (const juce::String uri : { KV7_LV2_URI, KV7_MONO_LV2_URI })
    {
        INFO (uri);
        auto environment = jackEnvironment;
        environment.addArray ({ "HOME=" + work.file ("home").getFullPathName(), "LV2_PATH=" + lv2Folder });
        // jalv dumps what its UI and the plug-in send each other (-d), a line
        // at a time to the log.
        const auto log = work.folder.getChildFile ("jalv-" + uri.fromLastOccurrenceOf (":", false, false) + ".log");
        Background jalv (environment, { "stdbuf", "-oL", KV7_JALV, "-g", "-d", uri }, log);

        const auto answered = [&] (const char* id)
        {
            return log.loadFileAsString()
                .fromFirstOccurrenceOf ("a patch:Get", false, false)
                .contains ("patch:property <" + uri + ":" + id + ">");
        };
        const char* ids[] = { "sustain", "tone", "volume", "bypass" };
        waitUntil ([&] { return std::all_of (std::begin (ids), std::end (ids), answered) || ! jalv.running(); });
        INFO (log.loadFileAsString());
        for (const auto* id : ids)
        {
            INFO (id);
            CHECK (answered (id));
        }
        CHECK (jalv.terminate() == 0);
    }
    CHECK (jackd->terminate() == 0);
}
