// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in as hosts run it, in one run: the LV2 in a lilv host (tools/Lv2Host) beside the
// VST3 through JUCE's hosting and, with --clap, the CLAP in our CLAP host (tools/ClapHost), at
// the same settings on the same stereo drum hits, in blocks of 64, 512 and 4096 samples.
// Counter ns_per_sample is per stereo frame.
//
// usage: quenrix_bench_format VST3_BUNDLE LV2_BUNDLE [--clap FILE.clap] [--lv2 URI]... [benchmark flags]
// Each --lv2 URI adds another installed LV2 (for instance another transient designer) timed in
// the same lilv host, with its parameters at their defaults.

#include "ClapHost.h"
#include "HostSupport.h"
#include "Lv2Host.h"
#include "TestSignals.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int signalLength = 1 << 16;

    // The tests' drum hits, at a different spacing and level on each channel: onsets and tails
    // all the time.
    const std::vector<std::vector<float>>& signal()
    {
        static const std::vector<std::vector<float>> channels { signals::drumHits (signalLength, 6000, 0.8f),
                                                                signals::drumHits (signalLength, 4500, 0.7f) };
        return channels;
    }

    void countSamples (benchmark::State& state, int blockSize)
    {
        // A rate of (frames / 1e9) per second, inverted: nanoseconds per frame.
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void runVst3 (benchmark::State& state, const juce::File& bundle)
    {
        const auto blockSize = (int) state.range (0);
        juce::String error;
        auto plugin = quenrix::host::load (bundle, sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        for (auto [name, value] : { std::pair { "Attack", 0.5f }, std::pair { "Sustain", 0.2f }, std::pair { "Mix", 1.0f } })
            quenrix::host::findParameter (*plugin, name)->setValueNotifyingHost (value);

        plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // The block is processed in place, so the input is copied in on the clock: a copy costs
        // far less than a nanosecond per frame.
        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
                std::memcpy (block.getWritePointer (c), signal()[(size_t) c].data() + position, sizeof (float) * (size_t) blockSize);

            position = (position + blockSize) % (signalLength - 4096);
            plugin->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        plugin->releaseResources();
        countSamples (state, blockSize);
    }

    void runLv2 (benchmark::State& state, const std::string& bundleOrUri, bool setOurParameters)
    {
        const auto blockSize = (int) state.range (0);
        std::string error;
        auto plugin = quenrix::lv2::Plugin::load (bundleOrUri, sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.c_str());
            return;
        }

        if (plugin->numAudioInputs() != 2 || plugin->numAudioOutputs() != 2)
        {
            state.SkipWithError ("not a stereo effect");
            return;
        }

        if (setOurParameters)
            for (auto [key, value] : { std::pair { "attack", 50.0f }, std::pair { "sustain", 20.0f }, std::pair { "mix", 100.0f } })
                plugin->setParameter (key, value);

        std::vector<float> out[2] = { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
        float* outputs[] = { out[0].data(), out[1].data() };
        int position = 0;

        for (auto _ : state)
        {
            const float* inputs[] = { signal()[0].data() + position, signal()[1].data() + position };
            position = (position + blockSize) % (signalLength - 4096);
            plugin->process (inputs, outputs, blockSize);
            benchmark::DoNotOptimize (outputs[0]);
        }

        countSamples (state, blockSize);
        state.SetLabel (plugin->name());
    }

    void runClap (benchmark::State& state, const std::string& file)
    {
        const auto blockSize = (uint32_t) state.range (0);
        std::string error;
        auto plugin = quenrix::clap::Plugin::load (file, sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.c_str());
            return;
        }

        for (auto [name, value] : { std::pair { "Attack", 50.0 }, std::pair { "Sustain", 20.0 }, std::pair { "Mix", 100.0 } })
            plugin->queueValue (plugin->findParameter (name)->id, value);

        plugin->flush();
        std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* outputs[] = { out[0].data(), out[1].data() };
        uint32_t position = 0;

        for (auto _ : state)
        {
            const float* inputs[] = { signal()[0].data() + position, signal()[1].data() + position };
            position = (position + blockSize) % (signalLength - 4096);
            plugin->process (inputs, outputs, blockSize);
            benchmark::DoNotOptimize (outputs[0]);
        }

        countSamples (state, (int) blockSize);
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<char*> rest { argv[0] };
    std::vector<std::string> bundles, others;
    std::string clap;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--lv2") == 0 && i + 1 < argc)
            others.emplace_back (argv[++i]);
        else if (std::strcmp (argv[i], "--clap") == 0 && i + 1 < argc)
            clap = argv[++i];
        else if (argv[i][0] != '-' && bundles.size() < 2)
            bundles.emplace_back (argv[i]);
        else
            rest.push_back (argv[i]);
    }

    if (bundles.size() != 2)
    {
        std::fprintf (stderr, "usage: quenrix_bench_format VST3_BUNDLE LV2_BUNDLE [--clap FILE.clap] [--lv2 URI]... [benchmark flags]\n");
        return 2;
    }

    const juce::File vst3 (juce::File::getCurrentWorkingDirectory().getChildFile (bundles[0]));
    const auto lv2 = bundles[1];

    for (auto* bench : { benchmark::RegisterBenchmark ("vst3/juce", [vst3] (benchmark::State& s)
                                                       { runVst3 (s, vst3); }),
                         benchmark::RegisterBenchmark ("lv2/lilv", [lv2] (benchmark::State& s)
                                                       { runLv2 (s, lv2, true); }) })
        bench->Arg (64)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

    if (! clap.empty())
        benchmark::RegisterBenchmark ("clap", [clap] (benchmark::State& s)
                                      { runClap (s, clap); })
            ->Arg (64)
            ->Arg (512)
            ->Arg (4096)
            ->Unit (benchmark::kMicrosecond);

    for (const auto& uri : others)
        benchmark::RegisterBenchmark (("other-lv2/" + uri).c_str(), [uri] (benchmark::State& s)
                                      { runLv2 (s, uri, false); })
            ->Arg (64)
            ->Arg (512)
            ->Arg (4096)
            ->Unit (benchmark::kMicrosecond);

    auto count = (int) rest.size();
    benchmark::Initialize (&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
