// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

// Reading a saved state: the bytes a host hands back, checked and cleaned before anything of
// them reaches the parameters.
namespace quenrix::state
{
    // A parameter's id and its value now, which a state that leaves the parameter out keeps.
    struct CurrentValue
    {
        juce::String id;
        double value = 0.0;
    };

    // Reads a chunk as getStateInformation writes it (JUCE's XML-in-binary format) into a tree
    // whose root has the given type (compared ignoring case). Nothing comes back when the chunk
    // is unusable: text that is not well-formed UTF-8, holds a processing instruction other
    // than the XML declaration, does not parse, or has another root. What comes back keeps
    // only the first of any repeated attribute, has no "value" that reads as NaN (so its
    // parameter takes its default), and has a child for each parameter in currentValues that
    // it does not mention, holding the value given there, appended in that order.
    std::optional<juce::ValueTree> readState (const void* data, int sizeInBytes, const juce::Identifier& type, const std::vector<CurrentValue>& currentValues);
} // namespace quenrix::state
