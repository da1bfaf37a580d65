// SPDX-License-Identifier: AGPL-3.0-or-later
// The built VST3 bundle, loaded and driven through JUCE's VST3 hosting as a DAW does.

#include "HostSupport.h"
#include "HostileAudio.h"
#include "ReferenceModel.h"
#include "TestSignals.h"
#include "Ulps.h"

#include <gtest/gtest.h>

#include <bit>

namespace
{
    // Set once by main before the tests run and only read afterwards, through loadPlugin or a
    // direct scan.
    juce::File bundle;

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto plugin = quenrix::host::load (bundle, sampleRate, blockSize, error);
        // A fatal ASSERT needs a function that returns void, so a failed load is only recorded
        // here and null is still returned. Each caller has to check the pointer before using it.
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const char* name)
    {
        auto* p = quenrix::host::findParameter (plugin, name);
        // The function returns a reference, so a missing name has to leave by exception, which
        // GoogleTest reports as a failure of the running test.
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + name);
        return *p;
    }
} // namespace

TEST (Bundle, DescribesItselfAsTheProduct)
{
    const auto found = quenrix::host::scan (bundle);
    // Fatal, because the next line dereferences the first entry.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();

    EXPECT_EQ (d.name, "Quenrix_Demo");
    EXPECT_EQ (d.manufacturerName, "Quenrix");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
}

TEST (Bundle, AcceptsMatchingMonoAndStereoOnly)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    // Input, output, expected answer. The 5.1 pair matches on both sides and is still refused, so
    // equal widths alone are not enough.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& [in, out, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }
}

TEST (Bundle, PublishesThreeParametersAndTheBypass)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // Fatal, because the checks below index up to params[3].
    ASSERT_EQ (params.size(), 4);

    const char* names[] = { "Attack", "Sustain", "Mix" };
    // Names are compared by index, so this fixes the order of the parameters as well as their
    // names.
    for (int i = 0; i < 3; ++i)
    {
        auto* p = params[i];
        EXPECT_EQ (p->getName (64), names[i]);
        EXPECT_EQ (p->getDefaultValue(), 0.0f);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getText (0.5f, 64), "50.00");
        EXPECT_EQ (p->getText (0.3f, 64), "30.00");
        // Text outside 0 to 100 is clamped, not rejected: "150" gives the normalised 1.0 and "-3"
        // gives 0.0.
        EXPECT_NEAR (p->getValueForText ("150"), 1.0f, 1e-6f);
        EXPECT_NEAR (p->getValueForText ("-3"), 0.0f, 1e-6f);
    }

    EXPECT_TRUE (params[3]->getName (64).containsIgnoreCase ("bypass")) << params[3]->getName (64);
}

TEST (Bundle, StateMovesBetweenInstances)
{
    auto source = loadPlugin();
    ASSERT_NE (source, nullptr);
    // Three different values, none of them the default 0, so a parameter that was lost or swapped
    // on the way shows up in the target.
    parameter (*source, "Attack").setValueNotifyingHost (0.25f);
    parameter (*source, "Sustain").setValueNotifyingHost (0.5f);
    parameter (*source, "Mix").setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    EXPECT_GT (state.getSize(), 9u);

    auto target = loadPlugin();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (parameter (*target, "Attack").getCurrentValueAsText(), "25.00");
    EXPECT_EQ (parameter (*target, "Sustain").getCurrentValueAsText(), "50.00");
    EXPECT_EQ (parameter (*target, "Mix").getCurrentValueAsText(), "100.00");
}

// The bundle's output against the model of the audio path, to the last bit (where the C
// library is glibc, see modelUlps).
TEST (Bundle, ProcessesAudioExactlyAsDesigned)
{
    // For 24000 samples, blocks of 512 end in a short one of 448, while blocks of 100 divide
    // evenly. Plugin and model are new on each pass, so no state carries over.
    for (int blockSize : { 512, 100 })
    {
        auto plugin = loadPlugin (48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayConfigDetails (2, 2, 48000.0, blockSize);
        // The plugin takes normalised values and the model takes percent, so 0.75 here pairs with
        // 75.0f in the model call. Change both together.
        parameter (*plugin, "Attack").setValueNotifyingHost (0.75f);
        parameter (*plugin, "Sustain").setValueNotifyingHost (0.5f);
        parameter (*plugin, "Mix").setValueNotifyingHost (0.875f);
        plugin->prepareToPlay (48000.0, blockSize);

        auto left = signals::drumHits (24000, 4000, 0.9f);
        auto right = signals::burstThenQuietTone (24000);
        // Copied before any processing: the model works in place on these, and the loop below
        // overwrites left and right with the plugin's output.
        auto expectedLeft = left, expectedRight = right;
        reference::Processor model;
        model.process (expectedLeft, expectedRight, 75.0f, 50.0f, 87.5f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            const auto length = (int) std::min ((size_t) blockSize, left.size() - start);
            // The last argument keeps the existing allocation when the block shrinks. Old contents
            // need not be kept, since both channels are filled next.
            block.setSize (2, length, false, false, true);
            block.copyFrom (0, 0, left.data() + start, length);
            block.copyFrom (1, 0, right.data() + start, length);
            plugin->processBlock (block, midi);
            // Writing the output over the input is harmless here, because later blocks read only
            // samples further on.
            std::copy_n (block.getReadPointer (0), length, left.begin() + (long) start);
            std::copy_n (block.getReadPointer (1), length, right.begin() + (long) start);
        }

        plugin->releaseResources();

        for (size_t i = 0; i < left.size(); ++i)
        {
            // Fatal, so the first differing sample ends the test instead of thousands of failures
            // being printed.
            ASSERT_LE (ulpDistance (left[i], expectedLeft[i]), modelUlps) << "left sample " << i << ", blocks of " << blockSize;
            ASSERT_LE (ulpDistance (right[i], expectedRight[i]), modelUlps) << "right sample " << i << ", blocks of " << blockSize;
        }
    }
}

// Ten minutes of hostile audio through the bundle at random settings and block sizes, empty
// blocks among them: finite output wherever the input is finite, and no growing memory.
// JUCE's own VST3 hosting cannot send more than the maximum it announced, so this host
// announces the largest block it sends (blocks beyond the announced size are covered by the
// in-process endurance test).
TEST (Bundle, EnduresTenMinutesOfHostileAudio)
{
    constexpr double sampleRate = 48000.0;
    auto plugin = loadPlugin (sampleRate, 16384);
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (2, 2, sampleRate, 16384);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, 16384);

    HostileAudio hostile;
    juce::MidiBuffer midi;
    // Allocated at the largest length nextLength returns, so the resizing in the loop never
    // allocates and cannot disturb the memory reading.
    juce::AudioBuffer<float> block (2, 16384);
    juce::int64 rssAfterWarmUp = 0;
    auto nonFiniteOutputs = 0;

    // fill advances position by the block length, so empty blocks add nothing. The loop ends once
    // 48000 x 600 = 28,800,000 samples have been sent.
    while (hostile.position < (juce::int64) (sampleRate * 600.0))
    {
        // About one block in 50 gets new settings. nextInt (10001) yields 0 to 10000, so both ends
        // of the range, 0.0 and 1.0, can occur.
        if (hostile.random.nextInt (50) == 0)
            for (auto* name : { "Attack", "Sustain", "Mix" })
                parameter (*plugin, name).setValueNotifyingHost ((float) hostile.random.nextInt (10001) / 10000.0f);

        block.setSize (2, hostile.nextLength(), false, false, true);
        hostile.fill (block);
        plugin->processBlock (block, midi);
        // Must follow fill for the same block, as it relies on the finite flags fill recorded
        // before processBlock overwrote the input. A NaN in one channel excuses both channels at
        // that sample only, so a NaN lingering in the plugin's state is counted from the next
        // finite sample on.
        nonFiniteOutputs += hostile.nonFiniteOutputs (block);

        // The baseline waits for ten seconds of audio, 480,000 samples, so that memory claimed
        // while starting up does not count as growth.
        if (rssAfterWarmUp == 0 && hostile.position > (juce::int64) sampleRate * 10)
            rssAfterWarmUp = HostileAudio::residentKilobytes();
    }

    plugin->releaseResources();
    EXPECT_EQ (nonFiniteOutputs, 0);
    EXPECT_LT (HostileAudio::residentKilobytes() - rssAfterWarmUp, 2048) << "resident memory grew";
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Checked after InitGoogleTest, which removes its own flags from argv and leaves the bundle
    // path as the first argument.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quenrix_host_tests PATH/TO/Quenrix_Demo.vst3\n");
        return 2;
    }

    // A relative path is resolved against the working directory, and an absolute one is taken as
    // it is.
    bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Lives until main returns, so JUCE is up before the first plugin loads and stays up until the
    // last test is done.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
