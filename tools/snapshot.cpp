// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders the plug-in's editor to a PNG without a host: a processor is fed a drum loop until
// both capture rings are full, the editor is opened, its star field stepped, and one frame
// painted. With --idle, the editor of a fresh processor that has heard nothing, as the
// standalone app shows it before any audio runs. --scale S paints it for a display of scale S.

#include "PluginEditor.h"

#include <cstdio>
#include <cstring>

static void feedDrums (QuenrixAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);

    for (auto [id, value] : { std::pair { "attack", 0.6f }, std::pair { "sustain", 0.25f }, std::pair { "mix", 0.8f } })
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);

    // Kicks and hats at 120 bpm, 1.5 s: more than a ring holds.
    juce::Random random (7);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int n = 0, sample = 0; n < 141; ++n)
    {
        for (int i = 0; i < 512; ++i, ++sample)
        {
            const auto t = (float) (sample % 6000) / 48000.0f;
            const auto kick = (sample / 6000) % 4 == 0 ? 0.85f * std::sin (6.2831853f * 55.0f * t * (1.0f + 2.0f * std::exp (-t * 30.0f))) * std::exp (-t * 9.0f) : 0.0f;
            const auto hat = 0.25f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t * 80.0f);
            block.setSample (0, i, kick + hat);
            block.setSample (1, i, kick - 0.6f * hat);
        }

        processor.processBlock (block, midi);
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String outputName ("editor.png");
    auto idle = false;
    auto scale = 1.0f;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--idle") == 0)
            idle = true;
        else if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
            scale = juce::jlimit (1.0f, 4.0f, (float) std::atof (argv[++i]));
        else
            outputName = juce::String::fromUTF8 (argv[i]);
    }

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputName);
    QuenrixAudioProcessor processor;

    if (! idle)
        feedDrums (processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "quenrix-snapshot: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("wrote %s (%d x %d)\n", output.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
