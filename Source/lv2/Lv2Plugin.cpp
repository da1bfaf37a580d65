// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 plug-in's entry point: LV2's calls translated into the processor's (Lv2Instance.h).
#include "Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstring>

namespace quenrix::lv2
{
    // The key and the four atom types are first mapped to the host's numbers, since options carry
    // numbers and not URIs. The first entry with the key whose type and size both fit gives the
    // value; an entry that fits none is passed over and the search goes on.
    std::optional<double> numericOption (const LV2_Options_Option* options, const LV2_URID_Map* map, const char* key)
    {
        if (options == nullptr || map == nullptr)
            return {};

        const auto id = [map] (const char* uri)
        { return map->map (map->handle, uri); };
        const auto wanted = id (key), intType = id (LV2_ATOM__Int), longType = id (LV2_ATOM__Long);
        const auto floatType = id (LV2_ATOM__Float), doubleType = id (LV2_ATOM__Double);

        // Only an entry with both key 0 and a null value ends the array.
        for (const auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        {
            if (o->key != wanted || o->value == nullptr)
                continue;

            // The size picks the read, whichever integer type is named: eight bytes read where the
            // host stored four would run past its value.
            if ((o->type == intType || o->type == longType) && o->size == sizeof (int64_t))
                return (double) *static_cast<const int64_t*> (o->value);
            if ((o->type == intType || o->type == longType) && o->size == sizeof (int32_t))
                return (double) *static_cast<const int32_t*> (o->value);
            if (o->type == floatType && o->size == sizeof (float))
                return (double) *static_cast<const float*> (o->value);
            if (o->type == doubleType && o->size == sizeof (double))
                return *static_cast<const double*> (o->value);
        }

        return {};
    }

    // The finite test comes first because std::clamp would let NaN through and turn infinity into
    // 100. So 130 gives 100, -5 gives 0 and NaN gives the fallback.
    float Instance::cleanControl (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, 0.0f, 100.0f) : fallback;
    }

    // messageThread is declared before processor, so it exists before the processor is built and
    // is destroyed after it.
    Instance::Instance (double sampleRate, int maxBlockIn)
        : processor (std::make_unique<QuenrixAudioProcessor>())
        , maxBlock (maxBlockIn)
    {
        for (size_t i = 0; i < controlPorts.size(); ++i)
        {
            parameters[i] = processor->parameters.getParameter (controlPorts[i].second);
            // Starting from the parameter's own value, a port that already holds that value
            // changes nothing in the first run().
            applied[i] = parameters[i]->convertFrom0to1 (parameters[i]->getValue());
        }

        // This records the rate, which activate() later reads back with getSampleRate().
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
        // Allocated here for the longest piece, so that processPiece() needs no allocation for it
        // while audio runs.
        scratch.setSize (2, maxBlock);
    }

    Instance::~Instance()
    {
        processor->releaseResources();
    }

    void Instance::connect (uint32_t port, void* data) noexcept
    {
        // Only the pointer is kept; run() reads through it each time. Null leaves the port
        // unconnected, and an unknown index is ignored.
        if (port < numPorts)
            ports[port] = data;
    }

    // As the VST3 is prepared again when a host activates it.
    void Instance::activate() noexcept
    {
        processor->prepareToPlay (processor->getSampleRate(), maxBlock);
    }

    // A port written since the last run() moves its parameter, as a VST3 parameter change does.
    void Instance::applyControls() noexcept
    {
        for (size_t i = 0; i < controlPorts.size(); ++i)
        {
            const auto* port = static_cast<const float*> (ports[controlPorts[i].first]);

            if (port == nullptr)
                continue;

            // The port is compared with the last value applied from it, not with the parameter. If
            // the port stays at 30 while the editor moves the parameter to 60, the 60 stands until
            // the host writes something else. A non-finite port value falls back to the applied
            // one and so counts as no change.
            if (const auto value = cleanControl (*port, applied[i]); ! juce::exactlyEqual (value, applied[i]))
            {
                applied[i] = value;
                const auto normalised = parameters[i]->convertTo0to1 (value);
                // setValue() alone tells no listener; the call after it does.
                parameters[i]->setValue (normalised);
                parameters[i]->sendValueChangedMessageToListeners (normalised);
            }
        }

        // NaN keeps the last state, and with no port connected the plug-in stays enabled.
        if (const auto* port = static_cast<const float*> (ports[enabledPort]); port != nullptr && ! std::isnan (*port))
            enabled = *port > 0.0f;
    }

    // numSamples must be at most maxBlock, the length of the scratch buffer. offset applies to the
    // host's buffers alone: each piece starts at the scratch buffer's beginning.
    void Instance::processPiece (const float* const* in, float* const* out, int offset, int numSamples, bool isEnabled) noexcept
    {
        // Straight in the host's output buffers, unless an output is another channel's input
        // (copying one channel in would overwrite the other before it is read) or a port is
        // missing: then through the scratch buffer.
        const auto direct = in[0] != nullptr && in[1] != nullptr && out[0] != nullptr && out[1] != nullptr
                            && out[0] != in[1] && out[1] != in[0] && out[0] != out[1];
        float* channels[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            channels[ch] = direct ? out[ch] + offset : scratch.getWritePointer (ch);

            // A missing input becomes silence. A host that gives one buffer for input and output
            // needs no copy, and memmove allows for buffers that partly overlap.
            if (in[ch] == nullptr)
                std::fill_n (channels[ch], numSamples, 0.0f);
            else if (channels[ch] != in[ch] + offset)
                std::memmove (channels[ch], in[ch] + offset, sizeof (float) * (size_t) numSamples);
        }

        // The buffer refers to the two channels without copying, so the processor's result lands
        // in them directly.
        juce::AudioBuffer<float> buffer (channels, 2, numSamples);

        if (isEnabled)
            processor->processBlock (buffer, midi);
        else
            processor->processBlockBypassed (buffer, midi);

        // Copied back only once both inputs of this piece have been read; a missing output is
        // dropped.
        if (! direct)
            for (int ch = 0; ch < 2; ++ch)
                if (out[ch] != nullptr)
                    std::copy_n (channels[ch], numSamples, out[ch] + offset);
    }

    // The controls are read before the first piece, so all pieces of one call share them, and a
    // call with no samples still applies them and writes the latency.
    void Instance::run (uint32_t numSamples) noexcept
    {
        applyControls();

        if (auto* latency = static_cast<float*> (ports[latencyPort]))
            *latency = 0.0f;

        const float* in[2] = { static_cast<const float*> (ports[audioIn1]), static_cast<const float*> (ports[audioIn2]) };
        float* out[2] = { static_cast<float*> (ports[audioOut1]), static_cast<float*> (ports[audioOut2]) };

        for (uint32_t offset = 0; offset < numSamples;)
        {
            // With a maxBlock of 4096, 10000 samples go as 4096, 4096 and 1808. maxBlock must be
            // at least 1 for the loop to advance, which blockLengthFrom() ensures.
            const auto piece = (int) std::min<uint32_t> ((uint32_t) maxBlock, numSamples - offset);
            processPiece (in, out, (int) offset, piece, enabled);
            offset += (uint32_t) piece;
        }
    }

    namespace
    {
        // The host's block length, or the default; a huge one is taken in pieces of the cap.
        int blockLengthFrom (const LV2_Feature* const* features)
        {
            const LV2_Options_Option* options = nullptr;
            const LV2_URID_Map* map = nullptr;

            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            {
                if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
                    options = static_cast<const LV2_Options_Option*> ((*f)->data);
                else if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
                    map = static_cast<const LV2_URID_Map*> ((*f)->data);
            }

            constexpr double cap = 65536.0;

            // The maximum is preferred to the nominal length, and a value below 1 counts as
            // absent. The cap is applied before the cast, so a huge number cannot overflow the
            // int.
            for (const auto* key : { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength })
                if (const auto length = numericOption (options, map, key); length.has_value() && *length >= 1.0)
                    return (int) std::min (*length, cap);

            return defaultMaxBlock;
        }

        Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

        // A rate that is not above 0 becomes 48000. Exceptions end here, as the caller is a C
        // interface; null tells the host that it failed.
        LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
        {
            try
            {
                return new Instance (sampleRate > 0.0 ? sampleRate : 48000.0, blockLengthFrom (features));
            }
            catch (const std::exception&)
            {
                return nullptr;
            }
        }

        // Deactivating does nothing: the processor keeps its resources until cleanup deletes the
        // instance. No extension data is offered.
        const LV2_Descriptor descriptor {
            QUENRIX_LV2_URI,
            instantiate,
            [] (LV2_Handle h, uint32_t port, void* data)
            { instanceOf (h).connect (port, data); },
            [] (LV2_Handle h)
            { instanceOf (h).activate(); },
            [] (LV2_Handle h, uint32_t n)
            { instanceOf (h).run (n); },
            [] (LV2_Handle) {},
            [] (LV2_Handle h)
            { delete &instanceOf (h); },
            [] (const char*) -> const void*
            { return nullptr; },
        };
    } // namespace
} // namespace quenrix::lv2

// Hosts count up from 0 until they get null, so this announces a single plug-in.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &quenrix::lv2::descriptor : nullptr;
}
