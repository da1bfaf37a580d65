// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The transient shaper on plain channel pointers, free of JUCE so that it builds, tests and
// times on its own.
namespace quenrix::dsp
{
    // One channel's state: fast and slow envelopes, smoothed gain, samples since the last
    // onset. As constructed, the state of a fresh channel.
    struct ShaperSlot
    {
        float fast = 0.0f, slow = 0.0f, gain = 1.0f;
        int counter = 0;
    };

    // The recursions run for one slot alone or for two sharing each instruction.
    inline constexpr int maxShaperSlots = 2;

    // Attack, sustain and mix as the user sets them (0 to 100), and the samples without an
    // onset before the sustain boost engages.
    struct ShaperSettings
    {
        float attack = 0.0f, sustain = 0.0f, mix = 0.0f;
        int holdSamples = 800;
    };

    // Shapes numChannels channels (at most maxShaperSlots) of numSamples in place, channel c
    // with slots[c], which it leaves as the channel's last sample left it; bit for bit the
    // step-by-step model where the C library is glibc. A non-finite sample passes through and
    // its slot starts afresh. No channels or no samples change nothing.
    void shapeChannels (float* const* channels, ShaperSlot* slots, int numChannels, int numSamples, const ShaperSettings& settings);
} // namespace quenrix::dsp
