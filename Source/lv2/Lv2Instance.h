// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "wrap/EmbeddedEditor.h"

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <optional>

// One LV2 instance of the plug-in: the processor behind LV2's plain control-port model. The
// ports are the state (no state interface, no chunk): run() reads attack, sustain, mix and
// enabled once, hands the three values to the processor's parameters as the VST3 does, and
// processes the block in pieces of at most the prepared maximum. The UI (Lv2Ui.cpp) reaches
// the processor through instance-access.
namespace quenrix::lv2
{
    enum Port : uint32_t
    {
        audioIn1,
        audioIn2,
        audioOut1,
        audioOut2,
        attackPort,
        sustainPort,
        mixPort,
        enabledPort,
        latencyPort,
        numPorts
    };

    // The three control ports, by the parameter IDs they drive; the port symbol is the ID.
    inline constexpr std::array<std::pair<Port, const char*>, 3> controlPorts { { { attackPort, "attack" }, { sustainPort, "sustain" }, { mixPort, "mix" } } };

    // The value of option key among a host's options, as a number whatever its type: atom:Int of
    // 4 or 8 bytes (hosts differ), atom:Long, atom:Float or atom:Double; none when absent or odd.
    std::optional<double> numericOption (const LV2_Options_Option* options, const LV2_URID_Map* map, const char* key);

    // The block length a host that names none gets; longer run()s are taken in pieces.
    inline constexpr int defaultMaxBlock = 4096;

    class Instance
    {
    public:
        Instance (double sampleRate, int maxBlock);
        ~Instance();

        void connect (uint32_t port, void* data) noexcept;
        void activate() noexcept;
        void run (uint32_t numSamples) noexcept;

        QuenrixAudioProcessor& getProcessor() noexcept { return *processor; }

        // A port value as the host gave it, cleaned: clamped to 0..100; NaN or inf -> fallback.
        static float cleanControl (float value, float fallback) noexcept;

    private:
        void applyControls() noexcept;
        void processPiece (const float* const* in, float* const* out, int offset, int numSamples, bool enabled) noexcept;

        quenrix::wrap::PluginMessageThread messageThread;
        std::unique_ptr<QuenrixAudioProcessor> processor;
        std::array<juce::RangedAudioParameter*, 3> parameters {};
        std::array<float, 3> applied {};
        std::array<void*, numPorts> ports {};
        juce::AudioBuffer<float> scratch;
        juce::MidiBuffer midi;
        bool enabled = true;
        int maxBlock;
    };
} // namespace quenrix::lv2
