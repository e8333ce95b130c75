// The pedal's editor as hosts open it: the VST3 view in a real X11 window
// following the host's Bypass and making one complete edit of it, and the
// LV2 editor setting and showing the host's port values.
#include "ContractInstance.h"
#include "EditorWindow.h"
#include "lv2/Lv2Host.h"
#include "support/Waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace Steinberg;
using namespace rawhost;
using namespace kv7contract;

TEST_CASE ("the controller creates the editor view", "[host][editor]")
{
    Instance instance;
    auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    REQUIRE (view != nullptr);
    CHECK (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue);

    ViewRect size{};
    REQUIRE (view->getSize (&size) == kResultOk);
    CHECK (size.getWidth() == 280);
    CHECK (size.getHeight() == 400);
    CHECK (view->canResize() != kResultTrue);
}

namespace
{
int channelDistance (uint32_t rgb, uint32_t expected)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max (
            worst,
            std::abs (static_cast<int> ((rgb >> shift) & 0xff) - static_cast<int> ((expected >> shift) & 0xff)));
    return worst;
}

// The centre of the LED at the top of the face, as the window shows it; the
// host's window is black until the editor has drawn itself into it (and from
// then on the editor also takes the pointer's clicks).
uint32_t ledCentre (const EditorWindow& window)
{
    const auto shot = window.capture();
    return shot.width > 0 ? shot.at (140, 108) : 0;
}

constexpr uint32_t notDrawn = 0x000000;
constexpr uint32_t ledOn = 0xFF5147;
constexpr uint32_t ledBypassed = 0x57120E;

// The editor needs an X display for its window; without one the test says so.
bool hasDisplay()
{
    if (std::getenv ("DISPLAY") != nullptr)
        return true;

    WARN ("no X display: run under xvfb-run to open the editor in a real window");
    return false;
}

int brightness (uint32_t rgb)
{
    return static_cast<int> (((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff)) / 3;
}
} // namespace

TEST_CASE ("the editor opens in a real X11 window and follows Bypass set by the host", "[host][editor][window]")
{
    if (! hasDisplay())
        return;

    using namespace std::chrono_literals;
    auto instance = std::make_unique<Instance>();
    auto frame = owned (new RunLoop);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());

    const auto openView = [&]
    {
        auto view = owned (instance->controller->createView (Vst::ViewType::kEditor));
        REQUIRE (view != nullptr);
        REQUIRE (view->setFrame (frame) == kResultOk);
        REQUIRE (view->attached (window.nativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk);
        return view;
    };

    auto view = openView();
    CHECK (frame->numHandlers() > 0);
    REQUIRE (frame->runUntil ([&] { return ledCentre (window) != notDrawn; }));

    const auto on = window.capture();
    REQUIRE (on.width == 280);
    INFO ("LED centre when on: " << std::hex << on.at (140, 108));
    CHECK (channelDistance (on.at (140, 108), ledOn) <= 6);
    CHECK (brightness (on.at (135, 308)) > brightness (on.at (135, 316)) + 10);

    // The host turns the pedal's own Bypass on; the editor's poll must show it.
    instance->controller->setParamNormalized (parameterId ("bypass"), 1.0);
    CHECK (frame->runUntil ([&] { return ledCentre (window) != on.at (140, 108); }));

    const auto bypassed = window.capture();
    INFO ("LED centre when bypassed: " << std::hex << bypassed.at (140, 108));
    CHECK (channelDistance (bypassed.at (140, 108), ledBypassed) <= 6);
    CHECK (brightness (bypassed.at (135, 316)) > brightness (on.at (135, 316)) + 10);

    view->removed();
    view = nullptr;

    for (int i = 0; i < 4; ++i)
    {
        view = openView();
        frame->run (50ms);
        view->removed();
        view = nullptr;
    }

    SECTION ("the plug-in goes away while its view is open")
    {
        view = openView();
        frame->run (50ms);
        instance.reset();
        view->removed();
        view = nullptr;
    }

    SECTION ("the plug-in goes away after its view closed") { instance.reset(); }
}

namespace
{
// The host's side of edits made in the plug-in's own editor, as a DAW records
// them for automation.
class EditRecorder final : public U::Implements<U::Directly<Vst::IComponentHandler>>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ("begin", id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return record ("perform " + std::to_string (value), id);
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ("end", id); }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    // The edits of one parameter, in the order they came.
    std::vector<std::string> editsOf (Vst::ParamID id) const
    {
        std::vector<std::string> result;
        for (auto& [editedId, what] : edits)
            if (editedId == id)
                result.push_back (what);
        return result;
    }

private:
    tresult record (std::string what, Vst::ParamID id)
    {
        edits.emplace_back (id, std::move (what));
        return kResultOk;
    }

    std::vector<std::pair<Vst::ParamID, std::string>> edits;
};
} // namespace

TEST_CASE ("pressing the footswitch is one complete edit of Bypass the host can record", "[host][editor][window]")
{
    if (! hasDisplay())
        return;

    Instance instance;
    auto recorder = owned (new EditRecorder);
    REQUIRE (instance.controller->setComponentHandler (recorder) == kResultOk);

    auto frame = owned (new RunLoop);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    REQUIRE (view != nullptr);
    REQUIRE (view->setFrame (frame) == kResultOk);
    REQUIRE (view->attached (window.nativeHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk);
    REQUIRE (frame->runUntil ([&] { return ledCentre (window) != notDrawn; }));

    // The middle of the footswitch: on, then bypassed, then on again; each
    // press is one edit of three calls.
    const auto editsMade = [&] (size_t count) { return recorder->editsOf (parameterId ("bypass")).size() >= count; };
    window.click (140, 322);
    CHECK (frame->runUntil ([&] { return editsMade (3); }));
    CHECK (instance.controller->getParamNormalized (parameterId ("bypass")) == 1.0);
    window.click (140, 322);
    CHECK (frame->runUntil ([&] { return editsMade (6); }));

    const std::vector<std::string> expected{ "begin", "perform 1.000000", "end", "begin", "perform 0.000000", "end" };
    CHECK (recorder->editsOf (parameterId ("bypass")) == expected);
    CHECK (instance.controller->getParamNormalized (parameterId ("bypass")) == 0.0);

    view->removed();
}

TEST_CASE ("pressing the footswitch in the LV2 editor sets the Bypass port the host records, touched around it",
           "[host][editor][window][lv2]")
{
    if (! hasDisplay())
        return;

    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
    REQUIRE (editor.idleUntil ([&] { return ledCentre (window) != notDrawn; }));

    // The middle of the footswitch: bypassed, then on again; each press is a
    // touch, a write and a release.
    window.click (140, 322);
    CHECK (editor.idleUntil ([&] { return editor.messages().size() >= 3; }));
    window.click (140, 322);
    CHECK (editor.idleUntil ([&] { return editor.messages().size() >= 6; }));

    const auto port = std::to_string (pedal.portIndex ("bypass"));
    const std::vector<std::string> expected{ "touch " + port + " 1",        "write " + port + " 1.000000",
                                             "touch " + port + " 0",        "touch " + port + " 1",
                                             "write " + port + " 0.000000", "touch " + port + " 0" };
    CHECK (editor.messages() == expected);
}

TEST_CASE ("the LV2 editor shows the values the host sets on the ports, unrun, and does not send them back",
           "[host][editor][window][lv2]")
{
    if (! hasDisplay())
        return;

    // Knobs with the footswitch down, far from every default.
    const std::pair<const char*, float> hostValues[] = { { "sustain", 0.9f },
                                                         { "tone", 0.15f },
                                                         { "volume", 0.75f },
                                                         { "bypass", 1.0f } };

    // How the editor looks at those values: a pedal set through its ports
    // and run once, so its parameters follow them.
    const auto shownAfterRun = [&]
    {
        kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
        for (const auto& [symbol, value] : hostValues)
            pedal.setControl (symbol, value);
        std::vector<float> silence (512);
        const float* in[] = { silence.data(), silence.data() };
        float* out[] = { silence.data(), silence.data() };
        pedal.run (in, out, 512);

        EditorWindow window (280, 400);
        REQUIRE (window.isOpen());
        kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
        REQUIRE (editor.idleUntil ([&] { return channelDistance (ledCentre (window), ledBypassed) <= 6; }));
        return window.capture().pixels;
    }();

    // A pedal the host never runs while its editor is open (Audacity's
    // effect dialog): the values reach the editor as port events alone.
    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
    EditorWindow window (280, 400);
    REQUIRE (window.isOpen());
    kv7lv2::Lv2Editor editor (pedal, window.nativeHandle());
    REQUIRE (editor.idleUntil ([&] { return ledCentre (window) != notDrawn; }));
    CHECK (window.capture().pixels != shownAfterRun);

    // What no host should send changes nothing and breaks nothing: a port
    // the pedal does not have, a value of another size or protocol, NaN.
    editor.portEvent (pedal.portIndex ("sustain") + 100, 0.3f);
    editor.portEvent (pedal.portIndex ("tone"), 0.3f, 8);
    editor.portEvent (pedal.portIndex ("tone"), 0.3f, sizeof (float), 1);
    editor.portEvent (pedal.portIndex ("volume"), std::numeric_limits<float>::quiet_NaN());
    // Out of range: clamped to the knob's end, then set to its value.
    editor.portEvent (pedal.portIndex ("sustain"), 7.0f);

    for (const auto& [symbol, value] : hostValues)
        editor.portEvent (pedal.portIndex (symbol), value);
    CHECK (editor.idleUntil ([&] { return window.capture().pixels == shownAfterRun; }));

    // The host's own values are no edits of the user's to send back.
    CHECK (editor.messages().empty());
}

TEST_CASE ("the LV2 editor takes the host's scale factor: at 2 it asks for a window twice the size and draws the "
           "face sharp in it, and follows the host there too",
           "[host][editor][window][lv2]")
{
    if (! hasDisplay())
        return;

    // Two neighbouring pixels a face enlarged from 1x shows alike, where a
    // face drawn at 2x has its edges: the share of such pairs that differ.
    const auto detail = [] (const Screenshot& shot)
    {
        int differing = 0, pairs = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x + 1 < shot.width; x += 2, ++pairs)
                differing += channelDistance (shot.at (x, y), shot.at (x + 1, y)) > 24 ? 1 : 0;
        return static_cast<double> (differing) / pairs;
    };

    kv7lv2::Lv2Pedal pedal (KV7_LV2_BUNDLE, KV7_LV2_URI, 48000.0, 512);
    EditorWindow window (560, 800);
    REQUIRE (window.isOpen());
    kv7lv2::Lv2Editor editor (pedal, window.nativeHandle(), 2.0f);
    CHECK (editor.requestedSize() == std::pair<int, int> (560, 800));
    REQUIRE (editor.idleUntil ([&] { return channelDistance (window.capture().at (280, 216), ledOn) <= 6; }));

    // A face of 280 by 400 enlarged has no such pairs at all; the face drawn
    // at 2x has them along every edge of its knobs, lettering and box.
    INFO ("pairs of neighbouring pixels that differ: " << detail (window.capture()));
    CHECK (detail (window.capture()) > 0.005);

    // The footswitch down through its port: the LED at 2x follows.
    editor.portEvent (pedal.portIndex ("bypass"), 1.0f);
    CHECK (editor.idleUntil ([&] { return channelDistance (window.capture().at (280, 216), ledBypassed) <= 6; }));
    CHECK (editor.messages().empty());
}

//==============================================================================
// States saved by version 1.0.0, kept so that every later version is tested
// against them. `kv7_contract_tests "[.write-fixtures]"` writes them afresh
// (and the fuzzers' seed corpora with them); only do that on purpose.
