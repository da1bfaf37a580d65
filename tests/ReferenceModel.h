// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An independent model of the transient designer's audio path, written straight from its
// definition, one step per line, in single precision. The tests compare the processor and
// the built bundle against it sample by sample.

#include <climits>
#include <cmath>
#include <vector>

namespace reference
{
    // One channel's memory from sample to sample. The defaults are a fresh slot, to which
    // shapeSample returns when the state becomes non-finite.
    struct Slot
    {
        float fast = 0.0f, slow = 0.0f, gain = 1.0f;
        int counter = 0;
    };

    inline float shapeSample (Slot& st, float x, float attack, float sustain, float mix)
    {
        const float a = attack / 100.0f;
        const float s = sustain / 5.0f;
        const float m = mix / 100.0f;

        const float r = std::fabs (x);
        // A rise is followed by a fifth, a fall almost at once: from 0.5, r of 1 gives 0.6 and r
        // of 0 gives 0.025.
        const float k = (r > st.fast) ? 0.2f : 0.95f;
        st.fast = r * k + st.fast * (1.0f - k);
        // Not the same float as 0.02f, so shortening the constant would break bit-exact
        // comparisons.
        st.slow = st.slow + 0.019999980926513671875f * (r - st.slow);
        const float d = st.fast - st.slow;

        // The counter stops at INT_MAX because signed overflow is undefined.
        if (d > 0.01f)
            st.counter = 0;
        else if (st.counter != INT_MAX)
            st.counter = st.counter + 1;

        float attackGain = 1.0f;

        if (attack > 0.0f)
        {
            float u = 5.0f * d;
            if (u < 0.0f)
                u = 0.0f;
            if (u > 1.0f)
                u = 1.0f;
            attackGain = 1.0f + a * std::tanh (3.0f * u);
        }

        float target = 1.0f;

        if (st.counter > 800 && st.slow > 0.001f)
        {
            // With slow at 0.05, q is 0.5; sustain 50 makes s 10, so the target is 1 + 10 * 0.25 =
            // 3.5.
            const float q = st.slow / (st.slow + 0.05f);
            target = 1.0f + s * q * q;
        }

        st.gain = (target - st.gain) * 0.05f + st.gain;

        // Only the wet signal is clipped: x of 2 at unity gain and mix 50 gives 2 * 0.5 + 1.2 *
        // 0.5 = 1.6.
        float w = (attackGain * st.gain) * x;
        if (w < -1.2f)
            w = -1.2f;
        else if (w > 1.2f)
            w = 1.2f;

        const float out = x * (1.0f - m) + w * m;

        // Comes after out is computed, so the bad sample keeps its own output and the next one
        // starts afresh.
        if (! std::isfinite (st.fast) || ! std::isfinite (st.slow) || ! std::isfinite (st.gain))
            st = Slot {};

        return out;
    }

    // The whole block path for two channels (left/right or mid/side), without the capture.
    struct Processor
    {
        Slot slots[2];
        // 1 shapes mid and side, 2 shapes side alone and leaves slots[0] untouched, other values
        // shape left and right.
        int mode = 0;

        void process (std::vector<float>& left, std::vector<float>& right, float attack, float sustain, float mix)
        {
            const auto n = left.size();

            if (mode == 1 || mode == 2)
            {
                std::vector<float> mid (n), side (n);

                for (size_t i = 0; i < n; ++i)
                {
                    mid[i] = (left[i] + right[i]) * 0.5f;
                    side[i] = (left[i] - right[i]) * 0.5f;
                }

                if (mode == 1)
                    for (auto& v : mid)
                        v = shapeSample (slots[0], v, attack, sustain, mix);

                for (auto& v : side)
                    v = shapeSample (slots[1], v, attack, sustain, mix);

                for (size_t i = 0; i < n; ++i)
                {
                    left[i] = mid[i] + side[i];
                    right[i] = mid[i] - side[i];
                }
                return;
            }

            for (auto& v : left)
                v = shapeSample (slots[0], v, attack, sustain, mix);
            for (auto& v : right)
                v = shapeSample (slots[1], v, attack, sustain, mix);
        }
    };
} // namespace reference
