// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"
#include "ReferenceModel.h"
#include "TestHelpers.h"
#include "TestSignals.h"

using namespace testing_support;

namespace
{
    // The processor is prepared for 48 kHz and blocks of up to 512 samples. GoogleTest builds a
    // new fixture for each test, so no envelope, level or ring carries over between tests; those
    // that compare several runs build further processors of their own.
    struct Prepared : public ::testing::Test
    {
        QuenrixAudioProcessor p;
        juce::MidiBuffer midi;

        void SetUp() override { p.prepareToPlay (48000.0, 512); }

        void process (juce::AudioBuffer<float>& buffer) { p.processBlock (buffer, midi); }

        // Values are percentages from 0 to 100. The processing mode is not touched, so a test that
        // needs one sets it separately.
        void setAll (float attack, float sustain, float mix)
        {
            setParameter (p, "attack", attack);
            setParameter (p, "sustain", sustain);
            setParameter (p, "mix", mix);
        }
    };

    std::vector<float> ringContents (const juce::AudioBuffer<float>& ring)
    {
        return channelOf (ring, 0);
    }
} // namespace

//==============================================================================
// Routing: the three modes against the model, with blocks both smaller and larger than the
// announced maximum (the mid/side scratch is sized for 512).
TEST_F (Prepared, ModesMatchReferenceForAnyBlockSize)
{
    for (int mode : { 0, 1, 2 })
    {
        for (int blockSize : { 64, 512, 3000 })
        {
            // Envelopes remember earlier audio, so each combination starts with a new processor
            // and, below, a new model. The model takes all 9000 samples in one call, which makes
            // any dependence on the block size show up as a difference.
            QuenrixAudioProcessor fresh;
            fresh.prepareToPlay (48000.0, 512);
            setParameter (fresh, "attack", 70.0f);
            setParameter (fresh, "sustain", 40.0f);
            setParameter (fresh, "mix", 90.0f);
            fresh.processingMode = mode;

            auto left = signals::drumHits (9000, 2200, 0.9f);
            auto right = signals::noise (9000, 0.3f, 7);
            reference::Processor model;
            model.mode = mode;
            auto expectedLeft = left, expectedRight = right;
            model.process (expectedLeft, expectedRight, 70.0f, 40.0f, 90.0f);

            processInBlocks (fresh, left, right, blockSize);
            // Left and right are rebuilt from mid and side, so an ulp of those is the yardstick.
            for (size_t i = 0; i < left.size(); ++i)
            {
                // The tolerance is just over 2^-22, the spacing of floats between 2 and 4.
                ASSERT_NEAR (left[i], expectedLeft[i], 2.4e-7f) << "mode " << mode << " block " << blockSize << " sample " << i;
                ASSERT_NEAR (right[i], expectedRight[i], 2.4e-7f) << "mode " << mode << " block " << blockSize << " sample " << i;
            }
        }
    }
}

TEST_F (Prepared, UnknownModesRouteAsLeftRight)
{
    // Returns the right output appended to the left, so that one comparison covers both channels.
    auto run = [] (int mode)
    {
        QuenrixAudioProcessor q;
        q.prepareToPlay (48000.0, 512);
        setParameter (q, "attack", 100.0f);
        setParameter (q, "mix", 100.0f);
        q.processingMode = mode;
        auto left = signals::drumHits (2048, 700, 0.8f), right = signals::noise (2048, 0.2f, 3);
        processInBlocks (q, left, right, 512);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    const auto stereo = run (0);
    // The values just outside 0 to 2 on both sides, one further off and the largest int.
    for (int mode : { -1, 3, 7, INT_MAX })
        EXPECT_TRUE (samplesIdentical (run (mode), stereo)) << "mode " << mode;
}

// Mid is proportional to left plus right and side to left minus right, so shaping the side alone
// must leave each sample's sum as it was. The sum gets a tolerance because rebuilding the channels
// rounds.
TEST_F (Prepared, SideModeKeepsTheMid)
{
    setAll (100.0f, 100.0f, 100.0f);
    p.processingMode = 2;
    const auto left = signals::drumHits (4096, 1000, 0.9f), right = signals::noise (4096, 0.5f, 11);
    auto outLeft = left, outRight = right;
    processInBlocks (p, outLeft, outRight, 512);

    // At least one difference must move by more than 0.001, or a processor that did nothing would
    // pass as well.
    auto sideChanged = false;
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_NEAR (outLeft[i] + outRight[i], left[i] + right[i], 1e-6f) << "sample " << i;
        sideChanged = sideChanged || std::abs ((outLeft[i] - outRight[i]) - (left[i] - right[i])) > 1e-3f;
    }
    EXPECT_TRUE (sideChanged);
}

// Mode 1 is set on purpose: with a single channel there is no mid or side to form, and the block
// still has to go through envelope slot 0. Level, rings and the data flag all stay as they were
// after prepareToPlay.
TEST_F (Prepared, MonoBlockIsShapedWithSlotZeroAndNeverCaptured)
{
    setAll (0.0f, 0.0f, 100.0f);
    p.processingMode = 1;
    auto buffer = makeBuffer ({ { 2.0f, 0.5f, -3.0f } });
    process (buffer);

    // With attack and sustain at 0 the 0.5 comes through untouched, and only the limit of 1.2
    // acts: 2 becomes 1.2 and -3 becomes -1.2.
    EXPECT_TRUE (samplesIdentical (channelOf (buffer, 0), { 1.2f, 0.5f, -1.2f }));
    EXPECT_GT (p.slowEnvelope[0], 0.0f);
    EXPECT_EQ (p.slowEnvelope[1], 0.0f);
    EXPECT_EQ (p.inputLevel, 0.0f);
    EXPECT_FALSE (p.newDataAvailable.load());
    EXPECT_EQ (p.beforeWriteIndex.load(), 0);
    EXPECT_EQ (p.afterFillCount.load(), 0);
}

TEST_F (Prepared, ThirdChannelCountsForTheLevelButPassesThrough)
{
    setAll (0.0f, 0.0f, 100.0f);
    auto buffer = makeBuffer ({ { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 3.0f, 3.0f } });
    process (buffer);

    // The channels have RMS 0, 0 and 3, which average to 1; from a level of 0 the follower takes
    // 0.4 of that. The 3.0 in the third channel also stays above the 1.2 limit that the first two
    // are held to.
    EXPECT_FLOAT_EQ (p.inputLevel, 3.0f / 3.0f * 0.4f);
    EXPECT_EQ (buffer.getSample (2, 1), 3.0f);
    EXPECT_TRUE (p.newDataAvailable.load());
}

// The level is the framework's getRMSLevel averaged over every channel, to the bit, on blocks
// of every length (the four-sample passes and the samples left over) with loud and faint
// samples side by side, two channels and three.
TEST_F (Prepared, LevelIsTheFrameworksAverageRms)
{
    for (uint32_t seed = 1; seed <= 1000; ++seed)
    {
        // Each block is measured from a level of 0: the level follower then keeps 0.4 of it.
        p.inputLevel = 0.0f;
        // 613 is prime, so the first 613 seeds already give each length from 1 to 613 once, some
        // of them longer than the announced 512. Even seeds get two channels, odd seeds three.
        const auto length = (int) (seed * 37 % 613) + 1;
        std::vector<std::vector<float>> channels;
        for (uint32_t c = 0; c < 2 + seed % 2; ++c)
        {
            auto samples = signals::noise (length, 0.9f / (float) (1 + (seed + c) % 5), seed * 3 + c);
            // Every fifth sample is made faint, starting at a different one in each channel. As 5
            // and 4 share no factor, the faint sample moves through all four positions of a
            // four-sample pass.
            for (size_t i = c; i < samples.size(); i += 5)
                samples[i] *= 1e-4f;
            channels.push_back (samples);
        }

        auto buffer = makeBuffer (channels);
        // processBlock writes into its buffer, so the expected level needs a second copy of the
        // input.
        const auto untouched = makeBuffer (channels);
        process (buffer);

        auto sum = 0.0f;
        for (int channel = 0; channel < untouched.getNumChannels(); ++channel)
            sum += untouched.getRMSLevel (channel, 0, length);
        const auto average = sum / (float) untouched.getNumChannels();

        // Exact equality holds only if the expected value is built in the same order, because
        // float sums round differently when regrouped.
        ASSERT_EQ (p.inputLevel, average * 0.4f + 0.0f * 0.6f) << "seed " << seed << ", " << length << " samples";
    }
}

// This buffer has no channels at all. Two channels of zero samples are another matter: with the
// level above the gate they do raise the data flag, as RingWritesIndicesAndCounts shows.
TEST_F (Prepared, EmptyBufferDoesNothing)
{
    juce::AudioBuffer<float> empty;
    process (empty);
    EXPECT_EQ (p.inputLevel, 0.0f);
    EXPECT_FALSE (p.newDataAvailable.load());
    EXPECT_EQ (p.afterFillCount.load(), 0);
}

//==============================================================================
// The capture gate from silence: 0.4 x 0.00125 is exactly the threshold, which is not enough.
TEST_F (Prepared, LevelGateFromSilence)
{
    // The gate needs a level strictly above 0.0005. An input of 0.0013 gives 0.4 x 0.0013 =
    // 0.00052 and passes.
    for (auto [level, captured] : { std::pair { 0.00125f, false }, std::pair { 0.0013f, true } })
    {
        QuenrixAudioProcessor q;
        q.prepareToPlay (48000.0, 512);
        // The channels have opposite signs, so a level taken from their sum would be 0 here; RMS
        // per channel is not affected.
        auto buffer = makeBuffer ({ std::vector<float> (512, level), std::vector<float> (512, -level) });
        q.processBlock (buffer, midi);

        EXPECT_EQ (q.newDataAvailable.load(), captured) << level;
        EXPECT_EQ (q.beforeFillCount.load(), captured ? 512 : 0) << level;
        // The after ring is not gated: it takes all 512 samples in both cases.
        EXPECT_EQ (q.afterFillCount.load(), 512) << level;
    }
}

TEST_F (Prepared, LevelFallsOnePercentPerBlockAndStopsTheBeforeRing)
{
    auto loud = makeBuffer ({ std::vector<float> (64, 0.5f), std::vector<float> (64, 0.5f) });
    process (loud);
    EXPECT_FLOAT_EQ (p.inputLevel, 0.2f);

    auto blocks = 0;
    // The cap of 10,000 blocks ends the test if the level ever stops falling.
    while (p.inputLevel > 0.0005f && blocks < 10000)
    {
        auto silent = makeBuffer ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
        const auto previous = p.inputLevel;
        process (silent);
        EXPECT_EQ (p.inputLevel, previous * 0.99f);
        ++blocks;
    }

    // By now the level is at or below the gate, so one more silent block must leave the before
    // ring's index alone while the after ring still advances by 64. The flag is cleared by hand
    // because the louder blocks have raised it.
    const auto beforeIndex = p.beforeWriteIndex.load();
    const auto afterIndex = p.afterWriteIndex.load();
    p.newDataAvailable = false;
    auto silent = makeBuffer ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
    process (silent);

    EXPECT_EQ (blocks, 597); // 0.2 x 0.99^n first reaches 0.0005 at n = 597
    EXPECT_EQ (p.beforeWriteIndex.load(), beforeIndex);
    EXPECT_FALSE (p.newDataAvailable.load());
    EXPECT_EQ (p.afterWriteIndex.load(), (afterIndex + 64) % 65536);
}

// A NaN kept in the level would survive every later update, and since NaN compares false with
// everything, the gate would never open again. One bad sample is followed by a normal block, which
// must bring the level and the capture back.
TEST_F (Prepared, NonFiniteBlockDoesNotFreezeTheLevel)
{
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        QuenrixAudioProcessor q;
        q.prepareToPlay (48000.0, 512);
        auto poisoned = makeBuffer ({ { 0.5f, bad }, { 0.5f, 0.5f } });
        q.processBlock (poisoned, midi);
        EXPECT_TRUE (std::isfinite (q.inputLevel));

        auto normal = makeBuffer ({ std::vector<float> (512, 0.5f), std::vector<float> (512, 0.5f) });
        q.newDataAvailable = false;
        q.processBlock (normal, midi);
        EXPECT_GT (q.inputLevel, 0.0005f);
        EXPECT_TRUE (q.newDataAvailable.load());
        // The last sample is checked too, so the bad value must not live on in the envelopes that
        // shape the output.
        EXPECT_TRUE (std::isfinite (normal.getSample (0, 511)));
    }
}

//==============================================================================
TEST (Rings, UntouchedBeforeAnyAudio)
{
    QuenrixAudioProcessor p;
    EXPECT_FALSE (p.newDataAvailable.load());
    EXPECT_EQ (p.beforeFillCount.load(), 0);
    EXPECT_EQ (p.beforeRingBuffer.getNumChannels(), 0);

    p.prepareToPlay (44100.0, 256);
    // The rings have 65,536 samples here, at 44.1 kHz and blocks of 256, just as they do at 48 kHz
    // and 512.
    EXPECT_EQ (p.beforeRingBuffer.getNumSamples(), 65536);
    EXPECT_EQ (p.afterRingBuffer.getNumChannels(), 1);
    EXPECT_EQ (p.afterRingBuffer.findMinMax (0, 0, 65536), juce::Range<float> (0.0f, 0.0f));
}

TEST_F (Prepared, RingWritesIndicesAndCounts)
{
    struct Case
    {
        int blockLength, expectedIndex, expectedCount;
    };

    // 70,000 samples wrap once: the index ends at 70,000 - 65,536 = 4464 and the count stops at
    // the ring's size.
    for (const auto& c : { Case { 512, 512, 512 }, Case { 70000, 4464, 65536 }, Case { 0, 0, 0 } })
    {
        QuenrixAudioProcessor q;
        q.prepareToPlay (48000.0, 512);
        q.inputLevel = 0.01f; // above the gate, so even an empty block reaches the before ring
        // The left channel counts up from 1, so a value read from the ring tells which sample it
        // was; floats hold whole numbers of this size exactly. The constant right channel would
        // show up if the ring took a mix.
        std::vector<float> left ((size_t) c.blockLength), right ((size_t) c.blockLength, 0.1f);
        for (int i = 0; i < c.blockLength; ++i)
            left[(size_t) i] = (float) (i + 1);
        auto buffer = makeBuffer ({ left, right });
        q.processBlock (buffer, midi);

        EXPECT_EQ (q.beforeWriteIndex.load(), c.expectedIndex) << c.blockLength;
        EXPECT_EQ (q.beforeFillCount.load(), c.expectedCount) << c.blockLength;
        EXPECT_EQ (q.afterWriteIndex.load(), c.expectedIndex) << c.blockLength;
        EXPECT_EQ (q.afterFillCount.load(), c.expectedCount) << c.blockLength;
        EXPECT_TRUE (q.newDataAvailable.load()) << c.blockLength;

        // The before ring holds the block's last samples, newest just behind the index.
        const auto ring = ringContents (q.beforeRingBuffer);
        // k counts back from the newest sample, and the added 65,536 keeps the remainder from
        // going negative. For 70,000 samples, k = 0 reads slot 4463 and expects 70,000; k = 4985
        // reads slot 65,014 and expects 65,015.
        for (int k = 0; k < std::min (c.blockLength, 65536); k += 997)
            EXPECT_EQ (ring[(size_t) ((c.expectedIndex - 1 - k + 65536) % 65536)], (float) (c.blockLength - k)) << c.blockLength << " k " << k;
    }
}

TEST_F (Prepared, FillCountSaturatesAndSecondPrepareKeepsIt)
{
    p.inputLevel = 0.01f;
    for (int i = 0; i < 196; ++i) // 100,352 samples
    {
        auto buffer = makeBuffer ({ std::vector<float> (512, 0.3f), std::vector<float> (512, 0.3f) });
        process (buffer);
    }

    EXPECT_EQ (p.beforeFillCount.load(), 65536);
    EXPECT_EQ (p.afterFillCount.load(), 65536);
    const auto* storage = p.beforeRingBuffer.getReadPointer (0);

    // Preparing again clears the samples and both indices but not the fill counts, so a full ring
    // still counts as full and reads as 65,536 zeros.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.beforeRingBuffer.getReadPointer (0), storage); // same shape, no reallocation
    EXPECT_EQ (p.beforeWriteIndex.load(), 0);
    EXPECT_EQ (p.afterWriteIndex.load(), 0);
    EXPECT_EQ (p.beforeFillCount.load(), 65536);
    EXPECT_EQ (p.afterFillCount.load(), 65536);
    EXPECT_EQ (p.beforeRingBuffer.findMinMax (0, 0, 65536), juce::Range<float> (0.0f, 0.0f));
    EXPECT_EQ (p.afterRingBuffer.findMinMax (0, 0, 65536), juce::Range<float> (0.0f, 0.0f));
}

// The before ring takes the input as it arrived, 2.0, and the after ring what leaves the
// processor, limited to 1.2.
TEST_F (Prepared, AfterRingHoldsFinalOutput)
{
    setAll (0.0f, 0.0f, 100.0f);
    auto buffer = makeBuffer ({ { 2.0f, 0.25f }, { 0.0f, 0.0f } });
    process (buffer);
    EXPECT_EQ (p.afterRingBuffer.getSample (0, 0), 1.2f);
    EXPECT_EQ (p.beforeRingBuffer.getSample (0, 0), 2.0f);
}

//==============================================================================
// The audio thread never allocates, whatever the mode and block size.
TEST_F (Prepared, ProcessBlockNeverAllocates)
{
    if (! allocation_counter::available())
        GTEST_SKIP() << "allocation counting is unavailable under sanitizers";

    setAll (60.0f, 60.0f, 60.0f);
    // Allocated once at the largest length. The last argument of setSize below keeps that storage
    // when the length shrinks or grows back.
    juce::AudioBuffer<float> buffer (2, 4096);

    for (int mode : { 0, 1, 2, 5 })
    {
        p.processingMode = mode;

        // 4096 is well past the announced 512, and 0 and 100 follow it to cover shrinking blocks.
        for (int length : { 512, 4096, 0, 100 })
        {
            auto input = signals::drumHits (length, 300, 0.8f);
            buffer.setSize (2, length, false, false, true);
            // Right is the inverse of left, so the mid is silent and the whole signal is in the
            // side.
            for (int i = 0; i < length; ++i)
                buffer.setSample (0, i, input[(size_t) i]), buffer.setSample (1, i, -input[(size_t) i]);

            // Counting starts after the input has been made, since building that vector allocates
            // on this same thread.
            allocation_counter::Scope counting;
            process (buffer);
            EXPECT_EQ (counting.count(), 0) << "mode " << mode << " block " << length;
        }
    }
}
