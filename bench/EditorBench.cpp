// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorFrames.h"
#include "EditorTestAccess.h"
#include "FullStrokeTrace.h"
#include "PluginEditor.h"
#include "TestSignals.h"
#include "ui/ScopeTrace.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
    // A processor whose rings are full of a signal near full scale: a 0.95 sine with noise.
    struct Scene
    {
        juce::ScopedJuceInitialiser_GUI juce;
        QuenrixAudioProcessor processor;
        juce::Image frame { juce::Image::ARGB, 1000, 1000, true };

        Scene()
        {
            processor.prepareToPlay (48000.0, 1024);
            processor.parameters.getParameter ("attack")->setValueNotifyingHost (0.5f);
            processor.parameters.getParameter ("mix")->setValueNotifyingHost (1.0f);
            juce::Random random (1);
            juce::AudioBuffer<float> block (2, 1024);
            juce::MidiBuffer midi;

            for (int n = 0, t = 0; n < 70; ++n)
            {
                for (int i = 0; i < 1024; ++i, ++t)
                {
                    const auto s = 0.9f * std::sin ((float) t * 0.031f) + 0.05f * (random.nextFloat() * 2.0f - 1.0f);
                    block.setSample (0, i, s);
                    block.setSample (1, i, s);
                }

                processor.processBlock (block, midi);
            }
        }
    };

    Scene& scene()
    {
        static Scene s;
        return s;
    }

    // The editor alone painted at a display's scale, as the first frame after opening.
    void paintFrame (juce::AudioProcessorEditor& editor, juce::Image& frame, float scale)
    {
        scene().processor.newDataAvailable = true;
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paint (g);
    }

    // One frame of the open editor at a display's scale in per cent (200 for a HiDPI display,
    // 2000 x 2000 pixels; 125 for a laptop at 125 %, 1250 x 1250 pixels), painted as the
    // display's window paints it: area 1 is what one timer tick repaints, the window's frame 20
    // times a second; area 0 the whole window with its knobs, captions and buttons, as when the
    // host uncovers it. The first frame after opening, which composes the picture, is
    // openEditorAndPaint's.
    void editorFrame (benchmark::State& state)
    {
        auto& s = scene();
        auto* editor = static_cast<QuenrixAudioProcessorEditor*> (s.processor.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> owner (editor);
        testing_support::RepaintRecorder window (*editor);
        const auto tick = state.range (0) != 0;
        const auto scale = (float) state.range (1) / 100.0f;
        const auto size = juce::roundToInt (1000.0f * scale);
        juce::Image frame (juce::Image::ARGB, size, size, true);
        s.processor.newDataAvailable = true;
        testing_support::paintAsPeer (window, frame, scale);

        for (auto _ : state)
        {
            s.processor.newDataAvailable = true;

            if (tick)
            {
                EditorTestAccess::tick (*editor);
                testing_support::paintAsPeer (window, frame, scale, window.takeRegion());
            }
            else
            {
                testing_support::paintAsPeer (window, frame, scale);
            }
        }
    }

    // Opening the editor and painting its first frame, at each display scale (in per cent).
    void openEditorAndPaint (benchmark::State& state)
    {
        const auto scale = (float) state.range (0) / 100.0f;
        const auto size = juce::roundToInt (1000.0f * scale);
        juce::Image frame (juce::Image::ARGB, size, size, true);

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (scene().processor.createEditor());
            paintFrame (*editor, frame, scale);
        }
    }

    // The same frame, with the traces stroked through every sample as one path each.
    void editorFrameWithFullStrokeTraces (benchmark::State& state)
    {
        auto& s = scene();
        std::unique_ptr<juce::AudioProcessorEditor> editor (s.processor.createEditor());
        auto& p = s.processor;

        for (auto _ : state)
        {
            p.newDataAvailable = false; // the editor paints everything but the traces
            juce::Graphics g (s.frame);
            editor->paint (g);

            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (300, 20, 400, 510);
            g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
            g.drawHorizontalLine (200, 300.0f, 700.0f);
            g.setColour (juce::Colours::green.withAlpha ((juce::uint8) 0xcc));
            drawFullStrokeTrace (g, p.beforeRingBuffer.getReadPointer (0), p.beforeWriteIndex, p.beforeFillCount, 200.0f, 1000);
            g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
            g.drawHorizontalLine (300, 300.0f, 700.0f);
            g.setColour (juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc));
            drawFullStrokeTrace (g, p.afterRingBuffer.getReadPointer (0), p.afterWriteIndex, p.afterFillCount, 300.0f, 1000);
        }
    }

    // One trace alone, whose cost depends on the signal: 0, the scene's sine with noise; 1, a
    // sine near full scale; 2, noise at full scale; 3, quiet noise; 4, noise at -80 dBFS,
    // where nearly every joint of the stroke is a mitred spike.
    void trace (benchmark::State& state)
    {
        auto& s = scene();
        constexpr int size = QuenrixAudioProcessor::ringBufferSize;
        const auto* sceneRing = s.processor.beforeRingBuffer.getReadPointer (0);
        const std::vector<float> rings[] = { { sceneRing, sceneRing + size },
                                             signals::sine (size, 0.0021f, 0.97f),
                                             signals::noise (size, 0.9f, 7),
                                             signals::noise (size, 0.01f, 7),
                                             signals::noise (size, 0.0001f, 7) };
        const auto& ring = rings[state.range (0)];
        auto trace = std::make_unique<quenrix::ui::ScopeTrace>();
        const juce::Image::BitmapData screens (s.frame, 300, 20, 400, 510, juce::Image::BitmapData::readWrite);

        for (auto _ : state)
        {
            trace->compute (ring.data(), size, 0, (int) ring.size(), 200.0f, 1000);
            trace->blend (screens, { 300, 20 }, 1.0f, juce::Colours::green);
        }
    }

    void openEditor (benchmark::State& state)
    {
        auto& s = scene();

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (s.processor.createEditor());
            benchmark::DoNotOptimize (editor.get());
        }
    }
} // namespace

// Five runs of each, reported with their best: the machine's other load only ever adds time.
BENCHMARK (editorFrame)
    ->ArgNames ({ "area", "scale" })
    ->ArgsProduct ({ { 0, 1 }, { 100, 125, 150, 175, 200, 250, 300 } })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5)
    ->Repetitions (5)
    ->ComputeStatistics ("best", [] (const std::vector<double>& v)
                         { return *std::min_element (v.begin(), v.end()); })
    ->ReportAggregatesOnly (true);
BENCHMARK (editorFrameWithFullStrokeTraces)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (trace)->ArgName ("signal")->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->MinTime (0.5);
BENCHMARK (openEditor)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (openEditorAndPaint)->ArgName ("scale")->DenseRange (100, 300, 25)->Unit (benchmark::kMillisecond)->MinTime (1.0);

BENCHMARK_MAIN();
