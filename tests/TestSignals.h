// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Deterministic test signals shared by the in-process and the host tests.
namespace signals
{
    // Sharp onsets with exponential tails, at a few levels.
    inline std::vector<float> drumHits (int length, int spacing, float level)
    {
        std::vector<float> out ((size_t) length, 0.0f);
        uint32_t seed = 12345;

        for (int start = 0; start < length; start += spacing)
            for (int i = start; i < length && i < start + spacing; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = (float) (seed >> 8) / 8388608.0f - 1.0f;
                const auto t = (float) (i - start);
                out[(size_t) i] = level * std::exp (-t / 300.0f) * (0.6f * std::sin (t * 0.05f) + 0.4f * noise);
            }

        return out;
    }

    inline std::vector<float> sine (int length, float frequencyPerSample, float level)
    {
        std::vector<float> out ((size_t) length);
        for (int i = 0; i < length; ++i)
            out[(size_t) i] = level * std::sin (6.2831853f * frequencyPerSample * (float) i);
        return out;
    }

    inline std::vector<float> noise (int length, float level, uint32_t seed)
    {
        std::vector<float> out ((size_t) length);
        for (auto& v : out)
        {
            seed = seed * 1664525u + 1013904223u;
            v = level * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }
        return out;
    }

    // A burst followed by a long quiet held tone: the sustain boost engages after the hold.
    inline std::vector<float> burstThenQuietTone (int length)
    {
        auto out = drumHits (length, length, 0.9f);
        for (int i = 2000; i < length; ++i)
            out[(size_t) i] = 0.004f * std::sin (0.01f * (float) i) + 0.02f;
        return out;
    }
} // namespace signals
