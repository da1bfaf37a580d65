// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: any bytes handed to setStateInformation, and a save and restore after it.

#include "StateInputCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: libFuzzer ends the process from its own exit path, where the order of
    // static destruction would tear JUCE down under a live processor.
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new QuenrixAudioProcessor();
    juce::ignoreUnused (runtime);

    // Every input starts from the same known values.
    static const juce::MemoryBlock known = []
    {
        QuenrixAudioProcessor p;
        p.parameters.getParameter ("attack")->setValueNotifyingHost (0.1234f);
        p.parameters.getParameter ("mix")->setValueNotifyingHost (0.5f);
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        return chunk;
    }();

    processor->setStateInformation (known.getData(), (int) known.getSize());
    const auto problem = checkStateInput (*processor, data, (int) std::min<size_t> (size, 0x7fffffff));

    if (! problem.empty())
    {
        std::fprintf (stderr, "state check failed: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
