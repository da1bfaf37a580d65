// SPDX-License-Identifier: AGPL-3.0-or-later
// The plug-in's life in a session: audio on one thread while the message thread automates,
// switches modes, saves and restores, and opens, paints and closes the editor. Run under
// ThreadSanitizer for races; here every block is also checked against the model, to prove
// that it ran with one mode and one set of parameter values.

#include "AllocationCounter.h"
#include "HostileAudio.h"
#include "PluginEditor.h"
#include "ReferenceModel.h"
#include "StateInputCheck.h"
#include "TestHelpers.h"

#include <thread>

using namespace testing_support;

namespace
{
    double stressSeconds()
    {
        const auto* text = std::getenv ("QUENRIX_STRESS_SECONDS");
        return text != nullptr ? std::max (0.1, std::atof (text)) : 2.0;
    }

    struct BlockSettings
    {
        int mode;
        float attack, sustain, mix;

        bool operator== (const BlockSettings&) const = default;
    };

    BlockSettings settingsOf (QuenrixAudioProcessor& p)
    {
        return { p.processingMode.load(), parameterValue (p, "attack"), parameterValue (p, "sustain"), parameterValue (p, "mix") };
    }

    // The model follows the processor block by block; when settings moved during a block, it
    // cannot know which ones the block saw, so it takes over the processor's state instead.
    struct Follower
    {
        reference::Processor model;

        void adopt (const QuenrixAudioProcessor& p)
        {
            for (int slot = 0; slot < 2; ++slot)
                model.slots[slot] = { p.fastEnvelope[slot], p.slowEnvelope[slot], p.smoothedGain[slot], p.sustainCounter[slot] };
        }
    };
} // namespace

TEST (Stress, AudioAndMessageThreadsTogether)
{
    QuenrixAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::atomic<bool> running { true };
    std::atomic<int> blocksChecked { 0 }, blocksMismatched { 0 }, blocksProcessed { 0 };
    std::atomic<int> changes { 0 }; // counted after each change, so that A -> B -> A is seen

    std::thread audio ([&]
                       {
        juce::Random random (42);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 4096);
        Follower follower;
        std::vector<float> left, right;

        while (running.load())
        {
            const auto length = random.nextInt (8) == 0 ? random.nextInt (4096) : random.nextInt (600);
            block.setSize (2, length, false, false, true);
            left.resize ((size_t) length);
            right.resize ((size_t) length);

            for (int i = 0; i < length; ++i)
            {
                const auto onset = (i % 700) < 30 ? 0.9f : 0.05f;
                left[(size_t) i] = onset * (random.nextFloat() * 2.0f - 1.0f);
                right[(size_t) i] = onset * (random.nextFloat() * 2.0f - 1.0f);
            }

            block.copyFrom (0, 0, left.data(), length);
            block.copyFrom (1, 0, right.data(), length);

            const auto changesBefore = changes.load();
            const auto before = settingsOf (processor);
            processor.processBlock (block, midi);
            const auto after = settingsOf (processor);

            if (before == after && changes.load() == changesBefore)
            {
                follower.model.mode = before.mode;
                follower.model.process (left, right, before.attack, before.sustain, before.mix);

                // Within two ulps of mid and side at full scale (the attack curve's last bit).
                auto matches = true;
                for (int i = 0; i < length && matches; ++i)
                    matches = std::abs (block.getSample (0, i) - left[(size_t) i]) <= 4.8e-7f && std::abs (block.getSample (1, i) - right[(size_t) i]) <= 4.8e-7f;

                ++blocksChecked;
                blocksMismatched += matches ? 0 : 1;
            }

            follower.adopt (processor);
            ++blocksProcessed;
        } });

    juce::Random random (7);
    std::unique_ptr<QuenrixAudioProcessorEditor> editor;
    juce::Image frame (juce::Image::ARGB, 1000, 1000, true);
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (random.nextInt (6))
        {
            case 0:
                setParameter (processor, std::array { "attack", "sustain", "mix" }[(size_t) random.nextInt (3)], (float) random.nextInt (10001) / 100.0f);
                break;
            case 1:
                if (editor != nullptr)
                {
                    const auto name = random.nextBool() ? "MID" : "SIDE";
                    for (auto* child : editor->getChildren())
                        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == name)
                            button->onClick();
                }
                else
                {
                    processor.processingMode.store (random.nextInt (3), std::memory_order_relaxed);
                }
                break;
            case 2:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                const auto problem = checkStateInput (processor, state.getData(), (int) state.getSize());
                EXPECT_EQ (problem, "");
                break;
            }
            case 3:
                editor.reset (random.nextBool() ? static_cast<QuenrixAudioProcessorEditor*> (processor.createEditor()) : nullptr);
                break;
            case 4:
                if (editor != nullptr)
                {
                    juce::Graphics g (frame);
                    editor->paintEntireComponent (g, true);
                }
                break;
            default:
                pumpMessages (0);
                break;
        }

        ++changes;
    }

    editor.reset();
    running = false;
    audio.join();

    EXPECT_GT (blocksProcessed.load(), 100);
    EXPECT_GT (blocksChecked.load(), blocksProcessed.load() / 2);
    EXPECT_EQ (blocksMismatched.load(), 0);
}

//==============================================================================
// Ten minutes of hostile audio at random settings, in every mode: the output is finite as
// soon as the input has been finite for a sample, nothing is allocated, memory stays put.
TEST (Endurance, TenMinutesOfHostileAudio)
{
    constexpr double sampleRate = 48000.0;
    const auto totalSamples = (juce::int64) (sampleRate * 600.0);

    QuenrixAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    HostileAudio hostile;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 16384);
    auto allocations = 0, nonFiniteOutputs = 0;
    juce::int64 rssAfterWarmUp = 0;

    while (hostile.position < totalSamples)
    {
        if (hostile.random.nextInt (50) == 0)
        {
            for (auto* id : { "attack", "sustain", "mix" })
                setParameter (processor, id, (float) hostile.random.nextInt (10001) / 100.0f);
            processor.processingMode = hostile.random.nextInt (4);
        }

        block.setSize (2, hostile.nextLength(), false, false, true);
        hostile.fill (block);

        {
            allocation_counter::Scope counting;
            processor.processBlock (block, midi);
            allocations += counting.count();
        }

        nonFiniteOutputs += hostile.nonFiniteOutputs (block);

        if (rssAfterWarmUp == 0 && hostile.position > (juce::int64) sampleRate * 10)
            rssAfterWarmUp = HostileAudio::residentKilobytes();
    }

    EXPECT_EQ (nonFiniteOutputs, 0);
    if (allocation_counter::available())
    {
        EXPECT_EQ (allocations, 0);
    }
    EXPECT_LT (HostileAudio::residentKilobytes() - rssAfterWarmUp, 1024) << "resident memory grew";
    EXPECT_TRUE (std::isfinite (processor.inputLevel));
}

//==============================================================================
// Every input of the state fuzzer's corpus, replayed.
TEST (StateCorpus, EveryInputRestoresLegalValuesOrNothing)
{
    const juce::File corpus (QUENRIX_FUZZ_CORPUS);
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (files.size(), 10);

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        QuenrixAudioProcessor processor;
        setParameter (processor, "attack", 12.34f);
        const auto problem = checkStateInput (processor, bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (problem, "") << file.getFileName();
    }
}
