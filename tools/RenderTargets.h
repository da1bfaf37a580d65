// SPDX-License-Identifier: AGPL-3.0-or-later
// The render tool's plug-in, whichever format carries it: the VST3 through JUCE's hosting, the
// LV2 through lilv or the CLAP through our own host, loaded and set to the options' values (a
// factory preset's, then those given), behind one interface the render loop calls a block at a
// time.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace quenrix::render
{
    struct Options
    {
        juce::File input, output, bundle; // no bundle: the first VST3 folder that has ours
        bool force = false;
        std::string lv2; // a bundle directory or URI; when set, the LV2 is rendered instead
        std::string clap; // a .clap file or a CLAP id; when set, the CLAP is rendered instead
        juce::String preset;
        std::optional<float> attack, sustain, mix; // without them or a preset: 50, 20 and 100
        int blockSize = 512;
        std::optional<double> sampleRate;
        double seconds = 4.0;
    };

    // A plug-in that cannot be loaded or set up: reported without the usage text.
    struct LoadError
    {
        juce::String message;
    };

    // A preset that is not there: one line, naming the presets that are.
    struct PresetError
    {
        juce::String message;
    };

    // The plug-in as the render loop sees it, whichever format carries it.
    struct Target
    {
        virtual ~Target() = default;
        virtual juce::String describe() const = 0;
        virtual void process (juce::AudioBuffer<float>& block) = 0;
        virtual void finish() {}
        // The three values the plug-in runs with, as it reports them.
        virtual std::array<float, 3> values() const = 0;
    };

    // Loads the plug-in the options name (--plugin) for a block of CHANNELS at SAMPLE_RATE; throws
    // LoadError or PresetError.
    std::unique_ptr<Target> load (const Options& options, int channels, double sampleRate);
} // namespace quenrix::render
