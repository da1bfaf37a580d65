// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small CLAP host, independent of JUCE: it opens a .clap with dlopen, takes clap_entry and the
// plug-in factory, creates, inits, activates and starts a plug-in as a CLAP host does, feeds it
// stereo audio in blocks with parameter events at given offsets, and saves and loads its state.
// It offers the plug-in clap.params (recording flush requests), clap.thread-check (the loading
// thread is the main thread; inside process the audio thread) and clap.timer-support (the
// timers run when runTimers is called). Where the plug-in needs more, load() fails with a line.
namespace quenrix::clap
{
    struct Parameter
    {
        uint32_t id = 0, flags = 0;
        std::string name, module;
        double minimum = 0.0, maximum = 0.0, defaultValue = 0.0;
    };

    struct Port
    {
        uint32_t id = 0, channels = 0, flags = 0, inPlacePair = 0;
        std::string name, type;
    };

    // An event the plug-in sent to the host: a parameter's gesture begin or end, or a value.
    struct OutputEvent
    {
        uint16_t type = 0;
        uint32_t parameterId = 0;
        double value = 0.0;
    };

    struct Descriptor
    {
        std::string id, name, vendor, url, version, description;
        std::vector<std::string> features;
    };

    class Plugin
    {
    public:
        // fileOrId: a .clap file, or a plug-in id looked up in the .clap files of CLAP_PATH, else
        // ~/.clap and /usr/lib/clap. pluginId picks one plug-in of a file (empty: the first).
        // Returns null with error set when the plug-in cannot be created and activated.
        // offerTimers false: the host offers no clap.timer-support, as some hosts do not.
        static std::unique_ptr<Plugin> load (const std::string& fileOrId, double sampleRate, uint32_t maxBlockSize, std::string& error, const std::string& pluginId = {}, bool offerTimers = true);
        ~Plugin();

        // Every plug-in the file's factory offers.
        static std::vector<Descriptor> list (const std::string& file, std::string& error);

        const Descriptor& descriptor() const;
        const std::string& file() const;
        const std::vector<Parameter>& parameters() const;
        std::vector<Port> ports (bool inputs) const;
        std::optional<uint32_t> latency() const;

        // The parameter whose name is name (case-insensitively), or null.
        const Parameter* findParameter (const std::string& name) const;
        std::optional<double> value (uint32_t id) const;
        std::optional<std::string> valueToText (uint32_t id, double value) const;
        std::optional<double> textToValue (uint32_t id, const std::string& text) const;

        // Queues a parameter value event for the next process or flush, at offset time.
        void queueValue (uint32_t id, double value, uint32_t time = 0);

        // One stereo block of at most maxBlockSize samples; returns the plug-in's status.
        int process (const float* const* in, float* const* out, uint32_t numSamples);
        // Hands the queued events to params.flush, as a host does while not processing.
        void flush();
        // Stops or starts processing (the plug-in is started when loaded).
        void setProcessing (bool shouldProcess);

        // What the plug-in sent back in the last process or flush, and whether it asked for a flush.
        const std::vector<OutputEvent>& outputEvents() const;
        bool takeFlushRequest();
        void runTimers();

        std::optional<std::vector<uint8_t>> saveState();
        // false when the plug-in refuses; maxChunk > 0 hands the bytes over in pieces that size.
        bool loadState (const std::vector<uint8_t>& bytes, size_t maxChunk = 0, bool failAtEnd = false);

        // The plug-in itself, for the calls this host does not wrap.
        const void* extension (const char* id) const;
        const void* rawPlugin() const;

        struct Impl;

    private:
        explicit Plugin (std::unique_ptr<Impl>);
        std::unique_ptr<Impl> impl;
    };
} // namespace quenrix::clap
