// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A small LV2 host on Debian's lilv (opened at run time: LilvLibrary.h), independent of JUCE:
// it loads a plug-in from its bundle or by URI as an LV2 host does, feeds it audio in blocks,
// sets its parameters with patch:Set messages and saves and restores its state through the LV2
// state interface. Where lilv is missing, load() fails with one line that names the library.
namespace quenrix::lv2
{
    struct Parameter
    {
        std::string uri, label;
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    };

    struct Port
    {
        uint32_t index = 0;
        std::string symbol, name;
        bool isInput = false, isAudio = false, isControl = false, isAtom = false;
    };

    class Plugin
    {
    public:
        // bundleOrUri: a bundle directory (its first plug-in is loaded) or a plug-in URI, looked
        // up on LV2_PATH. Returns null with error set when the plug-in cannot be instantiated.
        static std::unique_ptr<Plugin> load (const std::string& bundleOrUri, double sampleRate, int maxBlockSize, std::string& error);

        ~Plugin();

        const std::string& uri() const;
        const std::string& name() const;
        const std::vector<Port>& ports() const;
        const std::vector<Parameter>& parameters() const;
        int numAudioInputs() const;
        int numAudioOutputs() const;
        int maxBlockSize() const;

        // Queues a patch:Set of the parameter whose label or URI ends in key, sent with the next
        // block; falls back to an input control port of that symbol or name. False if neither.
        bool setParameter (const std::string& key, float value);

        // Values the plug-in reported on its control output with patch:Set, by parameter URI.
        const std::map<std::string, float>& reportedParameters() const;

        // One block of at most maxBlockSize samples; in and out hold one pointer per audio port.
        void process (const float* const* in, float* const* out, int numSamples);

        // The whole state as a host keeps it in a session (lilv's Turtle), and back.
        std::string saveState();
        bool restoreState (const std::string& turtle);

        // The state interface called directly: every property the plug-in stores, by key URI.
        std::map<std::string, std::string> storedProperties();
        // Hands the plug-in one property of type atom:String, as a host restoring a session would.
        bool restoreStringProperty (const std::string& key, const std::string& value);

    private:
        struct Impl;
        explicit Plugin (std::unique_ptr<Impl>);
        std::unique_ptr<Impl> impl;
    };
} // namespace quenrix::lv2
