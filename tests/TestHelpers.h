// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "Ulps.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

namespace juce::detail
{
    // Only declared here; the linker joins it to JUCE's definition, so the namespace, name and
    // parameter must match that one.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
    // Runs the message loop (timers, async updates) for a while, as a host's event loop does;
    // with 0, dispatches at most one pending message.
    inline void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        // The test comes after the body, so one dispatch is tried even when milliseconds is 0 and
        // end has already been reached.
        do
        {
            // The true makes the call return at once when the queue is empty. The sleep then keeps
            // the wait from spinning, and is left out for 0 so that such a call does not wait.
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true) && milliseconds > 0)
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() < end);
    }

    inline void setParameter (QuenrixAudioProcessor& p, const char* id, float plainValue)
    {
        // The id must belong to an existing parameter, as the pointer is used without a check.
        auto* parameter = p.parameters.getParameter (id);
        // The setter takes a value from 0 to 1, so a plain value such as 55.0 is converted through
        // the parameter's own range first. Listeners are told, as with a change from the host.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float parameterValue (QuenrixAudioProcessor& p, const char* id)
    {
        // The raw value is the plain one, not the 0 to 1 form, and it is atomic, so it can also be
        // read while another thread sets it.
        return p.parameters.getRawParameterValue (id)->load();
    }

    inline juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
    {
        // The first channel sets the length for all, so the others must have at least as many
        // samples. No channels gives an empty buffer.
        const auto length = channels.empty() ? 0 : (int) channels[0].size();
        juce::AudioBuffer<float> buffer ((int) channels.size(), length);

        for (int c = 0; c < (int) channels.size(); ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);

        return buffer;
    }

    inline std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        // Returns a copy, which stays as it is when the buffer is processed again.
        return { data, data + buffer.getNumSamples() };
    }

    // Runs a whole signal through processBlock in blocks of blockSize.
    inline void processInBlocks (QuenrixAudioProcessor& p, std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        juce::MidiBuffer midi;

        // The processor keeps its state from one block to the next, so the signal is treated as
        // continuous. blockSize must be above 0 and right at least as long as left.
        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            // The last block takes what is left: 1000 samples at a blockSize of 512 run as 512 and
            // 488.
            const auto length = (int) std::min ((size_t) blockSize, left.size() - start);
            juce::AudioBuffer<float> block (2, length);
            block.copyFrom (0, 0, left.data() + start, length);
            block.copyFrom (1, 0, right.data() + start, length);
            p.processBlock (block, midi);
            // The output replaces the input in the caller's vectors, so a test that needs the
            // input later must keep its own copy.
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + length, left.begin() + (long) start);
            std::copy (block.getReadPointer (1), block.getReadPointer (1) + length, right.begin() + (long) start);
        }
    }

    // Sample-by-sample comparison within a number of ulps; two NaNs count as equal.
    inline ::testing::AssertionResult samplesWithinUlps (const std::vector<float>& actual, const std::vector<float>& expected, int ulps)
    {
        // Sizes are compared first, since the loop indexes both vectors by the length of actual.
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " vs " << expected.size();

        for (size_t i = 0; i < actual.size(); ++i)
            if (ulpDistance (actual[i], expected[i]) > ulps)
                return ::testing::AssertionFailure() << "sample " << i << ": " << actual[i] << " vs expected " << expected[i] << " (" << ulpDistance (actual[i], expected[i]) << " ulps)";

        return ::testing::AssertionSuccess();
    }

    // Bit-exact comparison that also treats two NaNs as equal.
    inline ::testing::AssertionResult samplesIdentical (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " vs " << expected.size();

        for (size_t i = 0; i < actual.size(); ++i)
        {
            // A NaN is not equal to itself under ==, so a pair of them needs its own test. The ==
            // takes 0.0 and -0.0 as equal.
            const auto same = (std::isnan (actual[i]) && std::isnan (expected[i])) || actual[i] == expected[i];

            if (! same)
                return ::testing::AssertionFailure() << "sample " << i << ": " << actual[i] << " vs expected " << expected[i];
        }

        return ::testing::AssertionSuccess();
    }
} // namespace testing_support
