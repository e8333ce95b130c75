// The audio the fuzzers play into the pedal, picked by a fuzz byte: a plucked
// note or silence, or samples no signal makes (NaN, the infinities, the
// largest float, huge, denormal, the loudest the pedal still plays),
// alternating in sign.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kv7fuzz
{

inline float hostileSample (uint8_t kind, size_t i)
{
    const float table[] = { 0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            FLT_MAX,
                            -1e38f,
                            1e-40f,
                            1000.0f };
    constexpr size_t numKinds = sizeof (table) / sizeof (table[0]) + 1;
    if (kind % numKinds == numKinds - 1)
        return 0.5f * std::sin (0.05f * static_cast<float> (i));
    return (i % 2 == 0 ? 1.0f : -1.0f) * table[kind % numKinds];
}

} // namespace kv7fuzz
