// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace quenrix
{
    using Floats8 = float __attribute__ ((vector_size (32)));
    using Ints8 = int __attribute__ ((vector_size (32)));

    // The attack curve's tanh of eight values from 0 to 3, in single precision exactly as the
    // C library computes tanhf (the classic algorithm through expm1, as in glibc):
    // 1 - 2 / (expm1 (2y) + 2) from y = 1 up, -t / (t + 2) with t = expm1 (-2y) below. Each
    // lane takes the branch of the library's expm1 that its argument reaches, by selects (from
    // 0 to 3, k = 1 is never reached), so the attack gains are bit for bit those of the
    // step-by-step definition with std::tanh where the C library is of that lineage, and within
    // its two ulps of the exact tanh everywhere. NaN stays NaN. In four steps, so that a
    // pipeline can spread their long chain of dependent operations over four passes.
    struct TanhSteps
    {
        Floats8 y, x0, x, c, hxs, e;
        Ints8 k;
    };

    [[gnu::always_inline]] inline void tanhReduce (const Floats8& y, TanhSteps& h)
    {
        const auto fromOne = y >= 1.0f;
        const Floats8 x0 = fromOne ? 2.0f * y : -(2.0f * y);

        // expm1 (x0): reduced by k ln 2, k = 0 for |x0| up to ln 2 / 2, +-1 below 1.5 ln 2,
        // rounded x0 / ln 2 beyond (k = 0 reduces to x0 itself, exactly), and x0 itself as
        // the result below 2^-25.
        const auto magnitude = (Ints8) x0 & 0x7fffffff;
        const auto positive = x0 >= 0.0f;
        // A NaN lane takes k = 0 (and its result stays NaN): NaN has no integer to round to.
        const Floats8 reducible = x0 == x0 ? x0 : Floats8 {};
        const Ints8 kFar = __builtin_convertvector(1.4426950216e+00f * reducible + (positive ? Floats8 {} + 0.5f : Floats8 {} - 0.5f), Ints8);
        const Ints8 k = magnitude > 0x3eb17218 ? (magnitude < 0x3f851592 ? (positive ? Ints8 {} + 1 : Ints8 {} - 1) : kFar) : Ints8 {};
        const Floats8 kf = __builtin_convertvector(k, Floats8);
        const Floats8 hi = x0 - kf * 6.9313812256e-01f;
        const Floats8 lo = kf * 9.0580006145e-06f;
        const Floats8 x = hi - lo;
        const Floats8 c = (hi - x) - lo;

        h = { y, x0, x, c, x * (0.5f * x), Floats8 {}, k };
    }

    [[gnu::always_inline]] inline void tanhRatio (TanhSteps& h)
    {
        const auto x = h.x, hxs = h.hxs;
        const Floats8 hfx = 0.5f * x;
        const Floats8 r1 = 1.0f + hxs * (-3.3333335072e-02f + hxs * (1.5873016091e-03f + hxs * (-7.9365076090e-05f + hxs * (4.0082177293e-06f + hxs * -2.0109921195e-07f))));
        const Floats8 t = 3.0f - r1 * hfx;
        h.e = hxs * ((r1 - t) / (6.0f - x * t));
    }

    // Leaves expm1 (x0) in e.
    [[gnu::always_inline]] inline void tanhExpm1 (TanhSteps& h)
    {
        const auto x0 = h.x0, x = h.x, c = h.c, hxs = h.hxs;
        const auto k = h.k;
        const auto magnitude = (Ints8) x0 & 0x7fffffff;
        const Floats8 unreduced = magnitude < 0x33000000 ? x0 : x - (x * h.e - hxs);
        auto e = (x * (h.e - c) - c);
        e -= hxs;
        const Floats8 kMinusOne = 0.5f * (x - e) - 0.5f;

        // Otherwise 2^k ((1 or 1 - 2^-k) - (e - x)), less 1 for a negative k.
        const auto negativeK = k < 0;
        const Floats8 base = (negativeK ? Floats8 {} + 1.0f : 1.0f - (Floats8) ((127 - k) << 23)) - (e - x);
        const Floats8 scaled = (Floats8) ((Ints8) base + (k << 23));
        h.e = k == 0 ? unreduced : (k == -1 ? kMinusOne : (negativeK ? scaled - 1.0f : scaled));
    }

    [[gnu::always_inline]] inline void tanhFinish (const TanhSteps& h, Floats8& result)
    {
        const auto y = h.y, em1 = h.e;
        const auto fromOne = y >= 1.0f;
        const Floats8 q = (fromOne ? Floats8 {} + 2.0f : -em1) / (em1 + 2.0f);
        const Floats8 z = fromOne ? 1.0f - q : q;

        // tanh 0 = 0 and, below 2^-55, y (1 + y).
        const auto yBits = (Ints8) y;
        result = yBits == 0 ? y : (yBits < 0x24000000 ? y * (1.0f + y) : z);
    }

    // tanh of eight values, in place: the three steps at once.
    [[gnu::always_inline]] inline void tanhInPlace (Floats8& y)
    {
        TanhSteps steps;
        tanhReduce (y, steps);
        tanhRatio (steps);
        tanhExpm1 (steps);
        tanhFinish (steps, y);
    }
} // namespace quenrix
