// What a broken or hostile host may hand the VST3 pedal's process call:
// parameter queues whose points lie outside the block, hold no normalised
// value or come by the thousand, and samples no signal makes. Every
// parameter must stay in 0 to 1, and the pedal must play on exactly as one
// that was handed the nearest sane value (a point's offset aside, since the
// pedal takes a block's last value for the whole block). And what a host does
// between its process calls: stopping and starting the processing, or the
// whole pedal, after which it must sound as a fresh one.
#include "HostBytes.h"
#include "RawHost.h"

#include <catch2/catch.hpp>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

using namespace Steinberg;
using namespace rawhost;

namespace
{
constexpr int32 blockSize = 256;

struct Pedal : PluginInstance
{
    Pedal() : PluginInstance (builtModule().newFactory())
    {
        INFO (error);
        REQUIRE (error.empty());
        REQUIRE (activate (48000.0, blockSize));
    }

    // One block of the signal, the changes with it.
    std::vector<std::vector<float>> play (const std::vector<std::vector<float>>& input,
                                          ParameterChanges* changes = nullptr)
    {
        auto output = processBlock (*processor, input, changes);
        REQUIRE (output.size() == input.size());
        return output;
    }

    void setKnobs()
    {
        ParameterChanges knobs;
        knobs.add (parameterId ("sustain"), 0.8);
        knobs.add (parameterId ("tone"), 0.3);
        knobs.add (parameterId ("volume"), 0.6);
        play (silence(), &knobs);
    }

    static std::vector<std::vector<float>> silence()
    {
        return { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    }
};

std::vector<std::vector<float>> notes (int block)
{
    std::vector<std::vector<float>> signal (2);
    for (int i = 0; i < blockSize; ++i)
    {
        const auto t = static_cast<float> (block * blockSize + i);
        signal[0].push_back (0.5f * std::sin (0.02f * t));
        signal[1].push_back (0.3f * std::sin (0.013f * t));
    }
    return signal;
}
} // namespace

TEST_CASE ("hostile parameter queues in process leave every parameter in 0 to 1 and the pedal playing", "[host][audio]")
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::vector<ParamValueQueue::Point> points; // for Sustain, set at 0.8 before
        std::optional<double> sameAs;               // the sane value it must sound as (none: left at 0.8)
    };
    std::vector<ParamValueQueue::Point> thousands;
    for (int i = 0; i < 10000; ++i)
        thousands.push_back ({ i % blockSize, (i % 7) / 6.0 });
    auto thousandsThenNaN = thousands;
    thousandsThenNaN.push_back ({ blockSize - 1, nan });

    const Case cases[] = {
        { "NaN", { { 0, nan } }, {} },
        { "+infinity", { { 10, inf } }, {} },
        { "-infinity", { { 10, -inf } }, {} },
        { "below 0", { { 0, -1.0 } }, 0.0 },
        { "above 1", { { 0, 2.0 } }, 1.0 },
        { "far above 1", { { 0, 1e300 } }, 1.0 },
        { "a point before the block", { { -5, 0.3 } }, 0.3 },
        { "a point far past the block", { { 1000000, 0.3 } }, 0.3 },
        { "10,000 points", thousands, thousands.back().value },
        { "10,000 points, the last NaN", thousandsThenNaN, {} },
        { "no points at all", {}, {} },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        Pedal attacked, told;
        attacked.setKnobs();
        told.setKnobs();

        ParameterChanges hostile, sane;
        hostile.add (parameterId ("sustain"), c.points);
        hostile.add (0xdeadbeef, { { 0, nan } }); // no such parameter
        if (c.sameAs)
            sane.add (parameterId ("sustain"), *c.sameAs);
        attacked.play (notes (0), &hostile);
        told.play (notes (0), &sane);
        attacked.controller->setParamNormalized (parameterId ("tone"), nan); // as an edit from the host's UI

        for (const auto* id : { "sustain", "tone", "volume", "bypass" })
        {
            const auto value = attacked.controller->getParamNormalized (parameterId (id));
            INFO (id << " = " << value);
            CHECK ((value >= 0.0 && value <= 1.0));
        }
        for (int block = 1; block < 6; ++block)
            CHECK (attacked.play (notes (block)) == told.play (notes (block)));
    }
}

TEST_CASE ("a sample no signal makes (the largest float, infinity, NaN) is played as silence", "[host][audio]")
{
    for (const auto bad : { FLT_MAX, -1e38f, std::numeric_limits<float>::infinity(), std::nanf ("") })
    {
        INFO (bad);
        Pedal damaged, silenced;
        damaged.setKnobs();
        silenced.setKnobs();
        auto block = notes (0);
        block[0][100] = bad;
        const auto out = damaged.play (block);
        block[0][100] = 0.0f;
        CHECK (out == silenced.play (block));
        for (int i = 1; i < 20; ++i)
            CHECK (damaged.play (notes (i)) == silenced.play (notes (i)));
    }
}

TEST_CASE ("stopped and started by the host, the VST3 pedal sounds as a fresh one", "[host][audio]")
{
    struct Case
    {
        const char* what;
        bool deactivates;
    };
    const Case cases[] = {
        { "setProcessing off, then on", false },
        { "setProcessing off, setActive off, setActive on, setProcessing on", true },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        Pedal restarted, fresh;
        restarted.setKnobs();
        fresh.setKnobs();

        // A loud stretch leaves every memory of the oversampler and the chain
        // far from where a fresh pedal's are.
        for (int block = 0; block < 40; ++block)
        {
            auto loud = notes (block);
            for (auto& channel : loud)
                for (auto& sample : channel)
                    sample *= 8.0f;
            restarted.play (loud);
        }

        restarted.processor->setProcessing (false);
        if (c.deactivates)
        {
            REQUIRE (restarted.component->setActive (false) == kResultOk);
            REQUIRE (restarted.component->setActive (true) == kResultOk);
        }
        restarted.processor->setProcessing (true);

        for (int block = 0; block < 6; ++block)
            CHECK (restarted.play (notes (block)) == fresh.play (notes (block)));
    }
}
