// SPDX-License-Identifier: AGPL-3.0-or-later
// The shaper against a straightforward implementation of the same steps, the tests'
// step-by-step model, as the baseline: nanoseconds per shaped channel-sample for the input
// of each mode (left/right, mid and side, side only), at attack 0 and above 0, with the
// speed-up and the largest difference in ulps measured in the same run; and the floor that
// one slot's recursions set under any shaper that keeps the steps' rounding.
//
// The input runs for 2^20 samples, so that no timed pass repeats what the branch predictor
// could have learnt from the pass before it: a short input replayed pass after pass lets it
// learn the noise by heart, which flatters any implementation that branches on the signal
// (the baseline among them) far beyond what it does on audio it has never seen.

#include "PluginProcessor.h"
#include "ReferenceModel.h"
#include "Ulps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace
{
    constexpr int blockSize = 512;
    constexpr int blocks = 2048;

    // The baseline is the tests' step-by-step model: the steps one by one, one channel after
    // the other, std::tanh per sample.
    struct Baseline
    {
        reference::Slot slots[2];

        void shape (float* const* channels, int numChannels, int startChannel, int n, float attack, float sustain, float mix)
        {
            for (int ch = startChannel; ch < std::min (startChannel + 2, numChannels); ++ch)
                for (int i = 0; i < n; ++i)
                    channels[ch][i] = reference::shapeSample (slots[ch], channels[ch][i], attack, sustain, mix);
        }
    };

    juce::AudioBuffer<float> signal()
    {
        juce::AudioBuffer<float> audio (2, blockSize * blocks);
        juce::Random random (3);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto env = std::exp (-(float) (i % 4000) / 600.0f);
            audio.setSample (0, i, env * (0.7f * std::sin ((float) i * 0.03f) + 0.3f * (random.nextFloat() * 2.0f - 1.0f)));
            audio.setSample (1, i, env * (0.6f * std::sin ((float) i * 0.021f) + 0.3f * (random.nextFloat() * 2.0f - 1.0f)));
        }
        return audio;
    }

    // The shaper's input in each mode: left/right, or mid and side.
    juce::AudioBuffer<float> shaperInput (int mode)
    {
        auto audio = signal();
        if (mode != 0)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto l = audio.getSample (0, i), r = audio.getSample (1, i);
                audio.setSample (0, i, (l + r) * 0.5f);
                audio.setSample (1, i, (l - r) * 0.5f);
            }
        return audio;
    }

    // Mode 2 shapes the side only.
    int startChannelFor (int mode) { return mode == 2 ? 1 : 0; }
    double shapedPerBlock (int mode) { return mode == 2 ? blockSize : 2.0 * blockSize; }

    void shaper (benchmark::State& state)
    {
        const auto mode = (int) state.range (0);
        const auto attack = (float) state.range (1);
        const auto input = shaperInput (mode);
        const auto startChannel = startChannelFor (mode);

        QuenrixAudioProcessor processor;
        Baseline baseline;

        // The timed runs shape, in place, a copy of the whole input made before the clock
        // starts, so that only the shaper is timed: each block is a view into that copy.
        juce::AudioBuffer<float> work (2, input.getNumSamples());
        auto block = [&] (int n)
        {
            float* channels[] { work.getWritePointer (0, n * blockSize), work.getWritePointer (1, n * blockSize) };
            return juce::AudioBuffer<float> (channels, 2, blockSize);
        };
        auto runProcessor = [&] (int n)
        {
            auto view = block (n);
            processor.processStereoChannels (view, attack, 40.0f, 90.0f, blockSize, startChannel);
        };
        auto runBaseline = [&] (int n)
        { baseline.shape (block (n).getArrayOfWritePointers(), 2, startChannel, blockSize, attack, 40.0f, 90.0f); };

        // Same input through both, once, for the ulp figure.
        auto maxUlps = 0;
        {
            QuenrixAudioProcessor check;
            Baseline reference;
            juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
            for (int n = 0; n < blocks; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    a.copyFrom (ch, 0, input, ch, n * blockSize, blockSize), b.copyFrom (ch, 0, input, ch, n * blockSize, blockSize);
                check.processStereoChannels (a, attack, 40.0f, 90.0f, blockSize, startChannel);
                reference.shape (b.getArrayOfWritePointers(), 2, startChannel, blockSize, attack, 40.0f, 90.0f);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        maxUlps = std::max (maxUlps, ulpDistance (a.getSample (ch, i), b.getSample (ch, i)));
            }
        }

        // Both timed in the same run, alternating, best of 21 passes over the input.
        auto timePerSample = [&] (auto&& process)
        {
            work.makeCopyOf (input);
            const auto started = std::chrono::steady_clock::now();
            for (int n = 0; n < blocks; ++n)
                process (n);
            return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - started).count() / blocks / shapedPerBlock (mode);
        };

        auto baselineNs = 1e30, processorNs = 1e30;
        for (int round = 0; round < 21; ++round)
        {
            baselineNs = std::min (baselineNs, timePerSample (runBaseline));
            processorNs = std::min (processorNs, timePerSample (runProcessor));
        }

        auto n = 0;
        for (auto _ : state)
        {
            if (n == 0)
            {
                state.PauseTiming();
                work.makeCopyOf (input);
                state.ResumeTiming();
            }
            runProcessor (n);
            n = (n + 1) % blocks;
        }

        state.SetItemsProcessed ((int64_t) ((double) state.iterations() * shapedPerBlock (mode)));
        state.counters["ns_per_sample"] = processorNs;
        state.counters["baseline_ns"] = baselineNs;
        state.counters["speedup"] = baselineNs / processorNs;
        state.counters["max_ulps"] = maxUlps;
    }

    // The floor under a single slot, as in side-only mode: its three recursions alone (fast
    // and slow envelope, and the gain gliding towards a fixed target), each sample waiting
    // for the one before. A shaper that keeps the steps' rounding cannot shape one channel
    // in less time per sample. Built for AVX2 and for every x86-64 on x86-64, like the shaper.
    using Floats = float __attribute__ ((vector_size (16)));

#if defined(__x86_64__)
    __attribute__ ((target_clones ("avx2", "default")))
#endif
    void followAlone (const float* x, int n, Floats& fastState, Floats& slowState, Floats& gainState)
    {
        auto fast = fastState, slow = slowState, gain = gainState;
        for (int i = 0; i < n; ++i)
        {
            const Floats r { std::abs (x[i]), 0.0f, 0.0f, 0.0f };
            const auto rising = r * 0.2f + fast * (1.0f - 0.2f);
            const auto falling = r * 0.95f + fast * (1.0f - 0.95f);
            fast = r > fast ? rising : falling;
            slow = slow + 0.019999980926513671875f * (r - slow);
            gain = (1.5f - gain) * 0.05f + gain;
        }
        fastState = fast, slowState = slow, gainState = gain;
    }

    void recursionFloor (benchmark::State& state)
    {
        const auto input = signal();
        Floats fast {}, slow {}, gain { 1.0f, 1.0f, 1.0f, 1.0f };

        auto pass = [&]
        {
            followAlone (input.getReadPointer (0), input.getNumSamples(), fast, slow, gain);
            benchmark::DoNotOptimize (fast);
            benchmark::DoNotOptimize (slow);
            benchmark::DoNotOptimize (gain);
        };

        auto floorNs = 1e30;
        for (int round = 0; round < 51; ++round)
        {
            const auto started = std::chrono::steady_clock::now();
            pass();
            floorNs = std::min (floorNs, std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - started).count() / input.getNumSamples());
        }

        for (auto _ : state)
            pass();

        state.SetItemsProcessed ((int64_t) state.iterations() * input.getNumSamples());
        state.counters["ns_per_sample"] = floorNs;
    }
} // namespace

BENCHMARK (recursionFloor);
BENCHMARK (shaper)->ArgNames ({ "mode", "attack" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 50 } })->MinTime (0.5);

BENCHMARK_MAIN();
