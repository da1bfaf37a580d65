// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio units on their own: the attack curve, the plain-pointer interface that the
// processor's processStereoChannels hands its channels to, and the input level's sums.

#include "ReferenceModel.h"
#include "TestHelpers.h"
#include "TestSignals.h"
#include "dsp/AttackCurve.h"
#include "dsp/Level.h"
#include "dsp/Shaper.h"

#include <bit>
#include <cstring>

using namespace testing_support;

// The attack curve computes tanh as glibc's tanhf does, eight lanes at a time: bit for bit
// equal to std::tanh for every 211th float from 0 to 3 and for every float near each of the
// algorithm's branch points (y below 2^-55, the reductions' thresholds at 2^-25, ln 2 / 2 and
// 1.5 ln 2 of 2y, the change of formula at 1, and each step of k). On arm64, within the ulps
// that glibc's fused multiply-adds there cost (tanhUlps).
TEST (Shaper, AttackCurveIsTheCLibrarysTanh)
{
#if ! defined(__GLIBC__)
    GTEST_SKIP() << "the curve follows the algorithm of glibc's tanhf";
#endif
    std::vector<float> ys;
    for (auto bits = 0; bits <= std::bit_cast<int> (3.0f); bits += 211)
        ys.push_back (std::bit_cast<float> (bits));

    const float edges[] = { std::bit_cast<float> (0x24000000), 0.5f * std::bit_cast<float> (0x33000000), 0.5f * std::bit_cast<float> (0x3eb17218), 0.5f * std::bit_cast<float> (0x3f851592), 1.0f, 1.25f * 0.69314718f, 1.75f * 0.69314718f, 2.25f * 0.69314718f, 2.75f * 0.69314718f, 3.25f * 0.69314718f, 3.75f * 0.69314718f, 4.25f * 0.69314718f, 3.0f };
    for (auto edge : edges)
        for (auto bits = std::bit_cast<int> (edge) - 3000; bits <= std::bit_cast<int> (edge) + 3000; ++bits)
            if (const auto y = std::bit_cast<float> (bits); y <= 3.0f)
                ys.push_back (y);

    while (ys.size() % 8 != 0)
        ys.push_back (0.0f);

    size_t mismatches = 0;
    auto worst = 0;
    for (size_t i = 0; i < ys.size(); i += 8)
    {
        quenrix::Floats8 lanes;
        std::memcpy (&lanes, ys.data() + i, sizeof (lanes));
        quenrix::tanhInPlace (lanes);

        for (size_t lane = 0; lane < 8; ++lane)
        {
            const auto expected = std::tanh (ys[i + lane]);
            if (std::bit_cast<int> (lanes[lane]) == std::bit_cast<int> (expected))
                continue;
            worst = std::max (worst, ulpDistance (lanes[lane], expected));
            if (tanhUlps == 0 && mismatches == 0)
                ADD_FAILURE() << "tanh " << ys[i + lane] << ": " << lanes[lane] << " instead of " << expected;
            ++mismatches;
        }
    }

    if (tanhUlps == 0)
        EXPECT_EQ (mismatches, 0u) << "of " << ys.size() << " values";
    else
        EXPECT_LE (worst, tanhUlps) << mismatches << " of " << ys.size() << " values differ";

    quenrix::Floats8 nan {};
    nan[3] = std::numeric_limits<float>::quiet_NaN();
    quenrix::tanhInPlace (nan);
    EXPECT_TRUE (std::isnan (nan[3]));
    EXPECT_EQ (nan[0], 0.0f);
}

// The unit alone, on plain arrays, against the step-by-step model: one channel (the
// single-slot pipeline, with block sizes that cut its groups of eight and pieces of 4096)
// and two channels sharing each instruction, with each slot left as the model leaves it.
TEST (Shaper, PlainChannelsMatchTheModel)
{
    const auto input = signals::drumHits (9000, 1700, 0.8f);
    const auto other = signals::noise (9000, 0.3f, 11);
    const quenrix::dsp::ShaperSettings settings { 60.0f, 70.0f, 80.0f, 800 };

    for (auto numChannels : { 1, 2 })
    {
        reference::Slot model[2];
        std::vector<float> expected[2] { input, other };
        for (int c = 0; c < numChannels; ++c)
            for (auto& x : expected[c])
                x = reference::shapeSample (model[c], x, settings.attack, settings.sustain, settings.mix);

        std::vector<float> actual[2] { input, other };
        quenrix::dsp::ShaperSlot slots[2];
        const int blockSizes[] = { 5, 4100, 64, 999, 8 };

        for (size_t start = 0, b = 0; start < input.size(); ++b)
        {
            const auto length = (int) std::min ((size_t) blockSizes[b % 5], input.size() - start);
            float* channels[] { actual[0].data() + start, actual[1].data() + start };
            quenrix::dsp::shapeChannels (channels, slots, numChannels, length, settings);
            start += (size_t) length;
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto where = ::testing::Message() << numChannels << " channels, channel " << c;
            const auto shaped = c < numChannels;
            EXPECT_TRUE (samplesWithinUlps (actual[c], expected[c], shaped ? modelUlps : 0)) << where;
            EXPECT_EQ (slots[c].fast, shaped ? model[c].fast : 0.0f) << where;
            EXPECT_EQ (slots[c].slow, shaped ? model[c].slow : 0.0f) << where;
            EXPECT_EQ (slots[c].gain, shaped ? model[c].gain : 1.0f) << where;
            EXPECT_EQ (slots[c].counter, shaped ? model[c].counter : 0) << where;
        }
    }
}

// No channels, or no samples, leave samples and slots alone.
TEST (Shaper, PlainChannelsWithNothingToShape)
{
    float samples[] { 3.0f, -3.0f, 0.5f };
    float* channels[] { samples };
    quenrix::dsp::ShaperSlot slots[1] { { 0.25f, 0.125f, 1.5f, 7 } };

    quenrix::dsp::shapeChannels (channels, slots, 0, 3, { 100.0f, 100.0f, 100.0f, 800 });
    quenrix::dsp::shapeChannels (channels, slots, 1, 0, { 100.0f, 100.0f, 100.0f, 800 });

    EXPECT_TRUE (samplesIdentical ({ samples, samples + 3 }, { 3.0f, -3.0f, 0.5f }));
    EXPECT_EQ (slots[0].fast, 0.25f);
    EXPECT_EQ (slots[0].slow, 0.125f);
    EXPECT_EQ (slots[0].gain, 1.5f);
    EXPECT_EQ (slots[0].counter, 7);
}

// The level's sums, both channels in one pass, are to the bit those of adding up each channel
// alone, one sample after another: every length from 0 to 40 and longer blocks, from zero and
// from earlier sums, over loud, quiet and subnormal samples.
TEST (Level, SumsAreOneChannelAfterAnother)
{
    const auto oneChannel = [] (const std::vector<float>& samples, double sum)
    {
        for (const auto x : samples)
            sum += (double) (x * x);
        return sum;
    };

    std::vector<int> lengths;
    for (auto n = 0; n <= 40; ++n)
        lengths.push_back (n);
    lengths.insert (lengths.end(), { 63, 64, 65, 511, 4096, 4099 });

    for (auto n : lengths)
    {
        for (uint32_t seed = 1; seed <= 3; ++seed)
        {
            auto left = signals::noise (n, 0.9f, seed * 7);
            auto right = signals::noise (n, 1e-3f, seed * 7 + 1);
            for (size_t i = seed; i < right.size(); i += 3)
                right[i] *= 1e-36f; // subnormal squares and below
            for (size_t i = 0; i < left.size(); i += 5)
                left[i] *= 3.0e19f; // squares near the float range's top

            const auto start = seed == 1 ? 0.0 : 1.0 / (double) seed;
            auto sumLeft = start, sumRight = 2.0 * start;
            quenrix::dsp::addSquares (left.data(), right.data(), n, sumLeft, sumRight);
            ASSERT_EQ (std::bit_cast<uint64_t> (sumLeft), std::bit_cast<uint64_t> (oneChannel (left, start))) << n << " samples, seed " << seed;
            ASSERT_EQ (std::bit_cast<uint64_t> (sumRight), std::bit_cast<uint64_t> (oneChannel (right, 2.0 * start))) << n << " samples, seed " << seed;
        }
    }
}
