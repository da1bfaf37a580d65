// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <vector>

// Endurance input: quiet tones with +40 dB peaks (x 100), now and then a NaN, an infinity or a
// denormal, in blocks of random size: empty, 32 times the announced 512, or anything between.
struct HostileAudio
{
    juce::Random random { 2024 };
    juce::int64 position = 0;
    std::vector<bool> finiteInput = std::vector<bool> (16384);

    int nextLength()
    {
        const auto roll = random.nextInt (100);
        return roll < 3 ? 0 : roll < 6 ? 16384
                                       : 1 + random.nextInt (1024);
    }

    void fill (juce::AudioBuffer<float>& block)
    {
        const auto specials = std::array { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 100.0f, -100.0f };

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            finiteInput[(size_t) i] = true;

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                auto x = 0.3f * std::sin ((float) ((position + i) % 48000) * 0.05f * (float) (ch + 1)) * ((i % 2000) < 50 ? 3.0f : 0.2f);
                if (random.nextInt (5000) == 0)
                    x = specials[(size_t) random.nextInt ((int) specials.size())];
                finiteInput[(size_t) i] = finiteInput[(size_t) i] && std::isfinite (x);
                block.setSample (ch, i, x);
            }
        }

        position += block.getNumSamples();
    }

    // Output samples that are not finite although their input was.
    int nonFiniteOutputs (const juce::AudioBuffer<float>& block) const
    {
        auto count = 0;
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                count += finiteInput[(size_t) i] && ! std::isfinite (block.getSample (ch, i)) ? 1 : 0;
        return count;
    }

    static juce::int64 residentKilobytes()
    {
        return juce::File ("/proc/self/status").loadFileAsString().fromFirstOccurrenceOf ("VmRSS:", false, false).trim().getLargeIntValue();
    }
};
