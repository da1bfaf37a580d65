// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReferenceModel.h"
#include "TestHelpers.h"
#include "TestSignals.h"

#include <cfloat>
#include <climits>

using namespace testing_support;

namespace
{
    struct ShaperCase
    {
        const char* name;
        std::vector<float> (*signal)();
        float attack, sustain, mix;
    };

    std::vector<float> hits() { return signals::drumHits (6000, 1500, 0.8f); }
    std::vector<float> quietTone() { return signals::burstThenQuietTone (5000); }
    std::vector<float> loudSine() { return signals::sine (3000, 0.01f, 1.1f); }
    std::vector<float> noise() { return signals::noise (3000, 0.5f, 99); }

    const ShaperCase shaperCases[] = {
        { "hits_dry", hits, 0.0f, 0.0f, 0.0f },
        { "hits_wet_unity", hits, 0.0f, 0.0f, 100.0f },
        { "hits_full_attack", hits, 100.0f, 0.0f, 100.0f },
        { "hits_everything", hits, 100.0f, 100.0f, 100.0f },
        { "hits_half_blend", hits, 50.0f, 50.0f, 50.0f },
        { "quiet_tone_sustain", quietTone, 0.0f, 100.0f, 100.0f },
        { "quiet_tone_odd_values", quietTone, 37.21f, 64.05f, 71.3f },
        { "loud_sine_clips", loudSine, 100.0f, 0.0f, 100.0f },
        { "noise_mixed", noise, 12.34f, 88.88f, 33.33f },
    };

    class ShaperMatchesReference : public ::testing::TestWithParam<ShaperCase>
    {
    };
} // namespace

// The processor's shaper against the step-by-step model across block boundaries, to the last
// bit (where the C library is glibc, see modelUlps). Both slots at once (left/right,
// mid/side) and a slot alone (side only), which runs its own pipeline over groups of eight
// samples in pieces of 4096, so the block sizes cut groups and pieces.
TEST_P (ShaperMatchesReference, BitExactOverBlocks)
{
    const auto& c = GetParam();
    const auto input = c.signal();

    reference::Slot slot0, slot1;
    std::vector<float> expected0, expected1;
    for (auto x : input)
        expected0.push_back (reference::shapeSample (slot0, x, c.attack, c.sustain, c.mix));
    for (auto x : input)
        expected1.push_back (reference::shapeSample (slot1, -0.5f * x, c.attack, c.sustain, c.mix));

    for (auto startChannel : { 0, 1 })
    {
        QuenrixAudioProcessor p;
        std::vector<float> out0, out1;
        const int blockSizes[] = { 1, 7, 256, 1000, 4100 };

        for (size_t start = 0, b = 0; start < input.size(); ++b)
        {
            const auto length = (int) std::min ((size_t) blockSizes[b % 5], input.size() - start);
            juce::AudioBuffer<float> block (2, length);

            for (int i = 0; i < length; ++i)
            {
                block.setSample (0, i, input[start + (size_t) i]);
                block.setSample (1, i, -0.5f * input[start + (size_t) i]);
            }

            p.processStereoChannels (block, c.attack, c.sustain, c.mix, length, startChannel);
            const auto a = channelOf (block, 0), d = channelOf (block, 1);
            out0.insert (out0.end(), a.begin(), a.end());
            out1.insert (out1.end(), d.begin(), d.end());
            start += (size_t) length;
        }

        const auto where = ::testing::Message() << "start channel " << startChannel;
        if (startChannel == 0)
        {
            EXPECT_TRUE (samplesWithinUlps (out0, expected0, modelUlps)) << where;
            EXPECT_EQ (p.sustainCounter[0], slot0.counter) << where;
            EXPECT_EQ (p.fastEnvelope[0], slot0.fast) << where;
        }
        else
        {
            EXPECT_EQ (p.slowEnvelope[0], 0.0f) << where;
        }

        EXPECT_TRUE (samplesWithinUlps (out1, expected1, modelUlps)) << where;
        EXPECT_EQ (p.smoothedGain[1], slot1.gain) << where;
        EXPECT_EQ (p.sustainCounter[1], slot1.counter) << where;
        EXPECT_EQ (p.slowEnvelope[1], slot1.slow) << where;
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, ShaperMatchesReference, ::testing::ValuesIn (shaperCases), [] (const auto& caseInfo)
                          { return std::string (caseInfo.param.name); });

// Hand-computed values at chosen moments.
TEST (Shaper, FirstSampleOfAFullScaleOnsetIsBoostedAndClipped)
{
    QuenrixAudioProcessor p;
    auto buffer = makeBuffer ({ { 1.0f } });
    p.processStereoChannels (buffer, 100.0f, 0.0f, 100.0f, 1, 0);

    EXPECT_FLOAT_EQ (p.fastEnvelope[0], 0.2f);
    EXPECT_FLOAT_EQ (p.slowEnvelope[0], 0.019999980926513671875f);
    EXPECT_EQ (p.sustainCounter[0], 0); // lead 0.18 is an onset
    EXPECT_EQ (buffer.getSample (0, 0), 1.2f); // 1 + tanh(2.7) ~ 1.99, clipped
    EXPECT_EQ (p.smoothedGain[0], 1.0f);
}

TEST (Shaper, MixZeroLeavesSamplesUntouchedWhileStateAdvances)
{
    QuenrixAudioProcessor p;
    const auto input = signals::drumHits (2000, 500, 1.0f);
    auto buffer = makeBuffer ({ input, input });
    p.processStereoChannels (buffer, 100.0f, 100.0f, 0.0f, 2000, 0);

    EXPECT_TRUE (samplesIdentical (channelOf (buffer, 0), input));
    EXPECT_TRUE (samplesIdentical (channelOf (buffer, 1), input));
    EXPECT_GT (p.slowEnvelope[0], 0.0f);
    EXPECT_EQ (p.slowEnvelope[0], p.slowEnvelope[1]);
}

TEST (Shaper, NeutralSettingsOnlyClipAtOnePointTwo)
{
    QuenrixAudioProcessor p;
    auto buffer = makeBuffer ({ { 3.0f, -2.0f, 0.5f, -1.2f, 1.19f } });
    p.processStereoChannels (buffer, 0.0f, 0.0f, 100.0f, 5, 0);
    EXPECT_TRUE (samplesIdentical (channelOf (buffer, 0), { 1.2f, -1.2f, 0.5f, -1.2f, 1.19f }));
}

// The hold: a steady quiet level never leads by more than 0.01, so the 801st sample is the
// first whose counter exceeds 800, and the smoothed gain starts to rise exactly there.
TEST (Shaper, SustainEngagesOnThe801stSampleWithoutOnset)
{
    QuenrixAudioProcessor p;
    auto buffer = makeBuffer ({ std::vector<float> (801, 0.005f) });

    p.processStereoChannels (buffer, 0.0f, 100.0f, 100.0f, 800, 0);
    EXPECT_EQ (p.sustainCounter[0], 800);
    EXPECT_EQ (p.smoothedGain[0], 1.0f);

    auto last = makeBuffer ({ { 0.005f } });
    p.processStereoChannels (last, 0.0f, 100.0f, 100.0f, 1, 0);
    EXPECT_EQ (p.sustainCounter[0], 801);
    EXPECT_GT (p.smoothedGain[0], 1.0f);
    EXPECT_GT (last.getSample (0, 0), 0.005f);
}

// Finds an input that, from a fresh slot, makes the lead exactly 0.01 (and one just above).
TEST (Shaper, LeadOfExactlyOneHundredthIsNoOnset)
{
    auto leadFor = [] (float r)
    {
        reference::Slot s;
        reference::shapeSample (s, r, 0.0f, 0.0f, 0.0f);
        return s.fast - s.slow;
    };

    auto r = 0.05f;
    for (int guard = 0; guard < 100 && leadFor (r) != 0.01f; ++guard)
        r *= 0.01f / leadFor (r);
    for (int step = 0; step < 4096 && leadFor (r) != 0.01f; ++step)
        r = std::nextafter (r, leadFor (r) < 0.01f ? 1.0f : 0.0f);

    ASSERT_EQ (leadFor (r), 0.01f);
    auto above = r;
    while (leadFor (above) <= 0.01f)
        above = std::nextafter (above, 1.0f);

    for (auto [x, expectedCounter] : { std::pair { r, 1 }, std::pair { above, 0 } })
    {
        QuenrixAudioProcessor p;
        auto buffer = makeBuffer ({ { x } });
        p.processStereoChannels (buffer, 0.0f, 0.0f, 0.0f, 1, 0);
        EXPECT_EQ (p.sustainCounter[0], expectedCounter) << "input " << x;
    }
}

TEST (Shaper, NonPositiveSampleCountChangesNothing)
{
    for (auto count : { 0, -5 })
    {
        QuenrixAudioProcessor p;
        p.fastEnvelope[0] = 0.3f;
        auto buffer = makeBuffer ({ { 0.5f, 0.5f }, { 0.5f, 0.5f } });
        p.processStereoChannels (buffer, 100.0f, 100.0f, 100.0f, count, 0);

        EXPECT_EQ (p.fastEnvelope[0], 0.3f);
        EXPECT_EQ (p.slowEnvelope[1], 0.0f);
        EXPECT_EQ (p.sustainCounter[0], 0);
        EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
    }
}

// Which channels are shaped, with which slot.
TEST (Shaper, ChannelSlotRules)
{
    struct Case
    {
        int channels, startChannel;
        bool shaped[3];
        bool slotUsed[2];
    };

    const Case cases[] = {
        { 1, 0, { true, false, false }, { true, false } },
        { 2, 1, { false, true, false }, { false, true } },
        { 3, 0, { true, true, false }, { true, true } },
        { 2, 2, { false, false, false }, { false, false } },
        { 1, 1, { false, false, false }, { false, false } },
    };

    for (const auto& c : cases)
    {
        QuenrixAudioProcessor p;
        juce::AudioBuffer<float> buffer (c.channels, 4);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4; ++i)
                buffer.setSample (ch, i, 3.0f); // clips to 1.2 where shaped

        p.processStereoChannels (buffer, 0.0f, 0.0f, 100.0f, 4, c.startChannel);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (buffer.getSample (ch, 3), c.shaped[ch] ? 1.2f : 3.0f) << c.channels << " channels, start " << c.startChannel << ", channel " << ch;

        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ (p.slowEnvelope[slot] > 0.0f, c.slotUsed[slot]) << c.channels << " channels, start " << c.startChannel << ", slot " << slot;
    }
}

// A NaN or infinity must not poison the slot: the slot starts afresh on the next sample,
// the other slot carries on undisturbed, and every sample before and after it is as the
// model gives it. Positions at a chunk's first and last sample and inside one.
TEST (Shaper, NonFiniteSampleDoesNotPoisonTheSlot)
{
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        for (auto position : { 0, 255, 256, 1000 })
        {
            for (auto mix : { 0.0f, 50.0f, 100.0f })
            {
                auto left = signals::drumHits (3000, 1000, 0.7f);
                const auto right = signals::noise (3000, 0.4f, 5);
                left[(size_t) position] = bad;

                reference::Slot model0, model1;
                std::vector<float> expected0, expected1;
                for (auto x : left)
                    expected0.push_back (reference::shapeSample (model0, x, 80.0f, 60.0f, mix));
                for (auto x : right)
                    expected1.push_back (reference::shapeSample (model1, x, 80.0f, 60.0f, mix));

                QuenrixAudioProcessor p;
                auto buffer = makeBuffer ({ left, right });
                p.processStereoChannels (buffer, 80.0f, 60.0f, mix, 3000, 0);

                const auto where = ::testing::Message() << "bad " << bad << " at " << position << " mix " << mix;
                EXPECT_TRUE (samplesWithinUlps (channelOf (buffer, 0), expected0, modelUlps)) << where;
                EXPECT_TRUE (samplesWithinUlps (channelOf (buffer, 1), expected1, modelUlps)) << where;
                EXPECT_EQ (p.slowEnvelope[0], model0.slow) << where;
                EXPECT_EQ (p.sustainCounter[0], model0.counter) << where;
                EXPECT_EQ (p.smoothedGain[1], model1.gain) << where;
            }
        }
    }
}

// A slot alone shapes in a pipeline that only takes samples of at most 1e30 in size and hands
// everything from the first group holding a larger or non-finite one to the guarded path.
// Every sample and the state must come out as the model gives them, whether the run of such
// samples starts at the first sample, inside or at the end of a group of eight, or far into
// the block. A long run of the largest float drives the fast envelope to infinity in the model.
TEST (Shaper, OutOfRangeSamplesInASingleSlotMatchTheModel)
{
    const float outOfRange[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), FLT_MAX, -2e30f };

    for (auto bad : outOfRange)
    {
        for (auto position : { 0, 3, 7, 1000, 2990 })
        {
            auto input = signals::drumHits (3000, 1000, 0.7f);
            for (auto i = (size_t) position; i < std::min ((size_t) position + 200, input.size()); ++i)
                input[i] = bad;

            reference::Slot model;
            std::vector<float> expected;
            for (auto x : input)
                expected.push_back (reference::shapeSample (model, x, 80.0f, 60.0f, 70.0f));

            QuenrixAudioProcessor p;
            auto buffer = makeBuffer ({ input });
            p.processStereoChannels (buffer, 80.0f, 60.0f, 70.0f, 3000, 0);

            const auto where = ::testing::Message() << "sample " << bad << " at " << position;
            EXPECT_TRUE (samplesWithinUlps (channelOf (buffer, 0), expected, modelUlps)) << where;
            EXPECT_EQ (p.fastEnvelope[0], model.fast) << where;
            EXPECT_EQ (p.slowEnvelope[0], model.slow) << where;
            EXPECT_EQ (p.smoothedGain[0], model.gain) << where;
            EXPECT_EQ (p.sustainCounter[0], model.counter) << where;
        }
    }
}

TEST (Shaper, SustainCounterSaturatesInsteadOfOverflowing)
{
    QuenrixAudioProcessor p;
    p.sustainCounter[0] = INT_MAX - 2;
    auto buffer = makeBuffer ({ std::vector<float> (10, 0.0f) });
    p.processStereoChannels (buffer, 0.0f, 50.0f, 100.0f, 10, 0);
    EXPECT_EQ (p.sustainCounter[0], INT_MAX);
}
