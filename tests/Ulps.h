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

// How far the attack curve's tanh may lie from the C library's tanhf, and the processor's
// output from the step-by-step model, which uses std::tanh. Nothing where the C library is
// glibc on x86-64, whose tanhf the attack curve computes exactly. Elsewhere a few ulps, where
// the two may round the curve differently: on arm64, glibc's tanhf is the same algorithm but
// its expm1f is compiled with fused multiply-adds, up to three ulps off below tanh 0.12 (2,093
// of every 37th float from 0 to 3 differ, 41 of them by three ulps). The curve itself gives the
// same bits on both processors, as the arm64 package's renders against the x86-64 ones show.
#if defined(__GLIBC__) && defined(__x86_64__)
constexpr int tanhUlps = 0;
constexpr int modelUlps = 0;
#else
constexpr int tanhUlps = 3;
constexpr int modelUlps = 3;
#endif
