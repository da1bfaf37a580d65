// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <string>

// What any bytes handed to setStateInformation must do: restore legal values (0 to 100 on the
// 0.01 grid) or leave every parameter as it was; and whatever was restored saves and restores
// again to the same values. Returns an empty string, or what went wrong.
inline std::string checkStateInput (QuenrixAudioProcessor& processor, const void* data, int size)
{
    const char* ids[] = { "attack", "sustain", "mix" };
    float after[3];

    processor.setStateInformation (data, size);

    for (int i = 0; i < 3; ++i)
    {
        after[i] = processor.parameters.getRawParameterValue (ids[i])->load();

        if (! (after[i] >= 0.0f && after[i] <= 100.0f))
            return std::string (ids[i]) + " restored out of range: " + std::to_string (after[i]);

        const auto steps = after[i] * 100.0f;
        if (std::abs (steps - std::round (steps)) > 0.01f)
            return std::string (ids[i]) + " restored off the 0.01 grid: " + std::to_string (after[i]);
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    QuenrixAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < 3; ++i)
    {
        const auto again = other.parameters.getRawParameterValue (ids[i])->load();
        if (! juce::exactlyEqual (again, after[i]))
            return std::string (ids[i]) + " did not survive save and restore: " + std::to_string (after[i]) + " became " + std::to_string (again);
    }

    return {};
}
