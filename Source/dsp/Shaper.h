#pragma once

// The transient shaper on plain channel pointers: no JUCE types, so it can be built, tested
// and timed on its own.
namespace quenrix::dsp
{
    // One state slot: a channel's fast and slow envelopes, its smoothed gain and the samples
    // counted since its last onset. A slot as constructed is the state of a fresh channel.
    struct ShaperSlot
    {
        float fast = 0.0f, slow = 0.0f, gain = 1.0f;
        int counter = 0;
    };

    // The shaper has state for at most this many channels at once.
    inline constexpr int maxShaperSlots = 2;

    // The parameters as the user sets them (attack, sustain and mix from 0 to 100), and how
    // many samples without an onset pass before the sustain boost engages.
    struct ShaperSettings
    {
        float attack = 0.0f, sustain = 0.0f, mix = 0.0f;
        int holdSamples = 800;
    };

    // Shapes numChannels channels (at most maxShaperSlots) of numSamples samples in place,
    // channel c with slots[c], and leaves each slot as the channel's last sample left it.
    // Nothing happens for no channels or no samples. Output equals the step-by-step
    // definition bit for bit where the C library is glibc; a non-finite sample passes through
    // and its slot starts afresh on the next sample.
    void shapeChannels (float* const* channels, ShaperSlot* slots, int numChannels, int numSamples, const ShaperSettings& settings);
} // namespace quenrix::dsp
