// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small LV2 host on Debian's lilv (opened at run time: LilvLibrary.h), independent of JUCE:
// it loads a plug-in from its bundle or by URI as an LV2 host does, feeds it audio in blocks,
// sets its input control ports and saves and restores its state (port values, and properties
// where the plug-in has a state interface) with lilv as hosts keep it in a session. Where lilv is missing, load() fails with one line that names the library.
namespace quenrix::lv2
{
    // An input control port that is not designated (the plug-in's own controls, not lv2:enabled).
    struct Parameter
    {
        std::string symbol, label, unit;
        uint32_t index = 0;
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    };

    struct Port
    {
        uint32_t index = 0;
        std::string symbol, name;
        bool isInput = false, isAudio = false, isControl = false, isAtom = false;
    };

    // How the host states the block length among its options: hosts differ (Audacity passes an
    // atom:Int of 8 bytes), and some give none.
    enum class BlockLength
    {
        int32,
        int64,
        long64,
        none
    };

    class Plugin
    {
    public:
        // bundleOrUri: a bundle directory (its first plug-in is loaded) or a plug-in URI, looked
        // up on LV2_PATH. Returns null with error set when the plug-in cannot be instantiated.
        static std::unique_ptr<Plugin> load (const std::string& bundleOrUri, double sampleRate, int maxBlockSize, std::string& error, BlockLength blockLength = BlockLength::int32);

        ~Plugin();

        const std::string& uri() const;
        const std::string& name() const;
        const std::vector<Port>& ports() const;
        const std::vector<Parameter>& parameters() const;
        int numAudioInputs() const;
        int numAudioOutputs() const;
        int maxBlockSize() const;

        // Sets the input control port of that symbol or name for the next blocks; false if none.
        bool setParameter (const std::string& key, float value);

        // The value this host holds on the input control port of that symbol, if there is one.
        std::optional<float> controlValue (const std::string& symbol) const;

        // One block of at most maxBlockSize samples; in and out hold one pointer per audio port
        // (the same pointers, for a host that processes in place).
        void process (const float* const* in, float* const* out, int numSamples);

        // The whole state as a host keeps it in a session (lilv's Turtle), and back.
        std::string saveState();
        bool restoreState (const std::string& turtle);

        // Whether the plug-in has a state interface.
        bool hasStateInterface() const;

    private:
        struct Impl;
        explicit Plugin (std::unique_ptr<Impl>);
        std::unique_ptr<Impl> impl;
    };
} // namespace quenrix::lv2
