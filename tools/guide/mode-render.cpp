// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs stereo audio through the processor in process in one of its three modes, for the
// guide's pictures: the mode is no host parameter, so no host can set it. Reads interleaved
// 32-bit float stereo at 48 kHz on standard input and writes the result the same way.
// usage: quenrix-mode-render lr|mid|side ATTACK SUSTAIN MIX < in.f32 > out.f32

#include "PluginProcessor.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main (int argc, char* argv[])
{
    const char* modes[] = { "lr", "mid", "side" };
    int mode = -1;

    for (int i = 0; i < 3 && argc == 5; ++i)
        if (std::strcmp (argv[1], modes[i]) == 0)
            mode = i;

    if (mode < 0)
    {
        std::fputs ("usage: quenrix-mode-render lr|mid|side ATTACK SUSTAIN MIX < in.f32 > out.f32\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    QuenrixAudioProcessor processor;
    processor.processingMode = mode;

    for (int i = 0; i < 3; ++i)
        processor.parameters.getParameter (juce::StringArray { "attack", "sustain", "mix" }[i])->setValueNotifyingHost ((float) std::atof (argv[2 + i]) / 100.0f);

    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);
    std::vector<float> frames (2 * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    while (const auto count = (int) std::fread (frames.data(), sizeof (float) * 2, blockSize, stdin))
    {
        block.setSize (2, count, false, false, true);

        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, i, frames[(size_t) (2 * i + channel)]);

        processor.processBlock (block, midi);

        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                frames[(size_t) (2 * i + channel)] = block.getSample (channel, i);

        std::fwrite (frames.data(), sizeof (float) * 2, (size_t) count, stdout);
    }

    processor.releaseResources();
    return 0;
}
