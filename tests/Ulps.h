// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// How many representable floats lie between a and b; two NaNs are 0 apart, a NaN and a
// number as far apart as can be.
inline int ulpDistance (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b) ? 0 : INT_MAX;

    auto ordered = [] (float f)
    {
        const auto bits = std::bit_cast<int32_t> (f);
        return bits < 0 ? (int64_t) INT32_MIN - bits : (int64_t) bits;
    };
    return (int) std::min<int64_t> (INT_MAX, std::abs (ordered (a) - ordered (b)));
}

// How far the processor's output may lie from the step-by-step model, which uses std::tanh:
// nothing where the C library is glibc, whose tanhf the attack curve computes exactly, and
// elsewhere a few ulps, where the two may round the curve differently.
#if defined(__GLIBC__)
constexpr int modelUlps = 0;
#else
constexpr int modelUlps = 3;
#endif
