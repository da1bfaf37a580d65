// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Loading the plug-in through JUCE's VST3 hosting, as a DAW does.
namespace quenrix::host
{
    // Where VST3 hosts on Linux look for plug-ins, in the order they look: the user's own
    // folder, then the distribution's, then the local administrator's.
    juce::Array<juce::File> vst3Folders();

    // The first of those folders' Quenrix_Demo.vst3, or no file when none has it.
    juce::File defaultBundle();

    // Describes the plug-ins of a bundle; empty when the bundle cannot be scanned.
    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    // Creates an instance of the bundle's first plug-in, or returns null with error set.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    // The instance's parameter whose name is name, or null.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

    // The instance's state as a .vstpreset file (Steinberg's preset format, written by the VST3
    // SDK's preset writer that JUCE's hosting carries); empty when it cannot be written.
    juce::MemoryBlock vst3Preset (juce::AudioPluginInstance& plugin);

    // Loads a .vstpreset file into the instance as VST3 hosts do; false if it is refused.
    bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file);
} // namespace quenrix::host
