// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace quenrix::dsp
{
    // Adds the squares of two channels' samples to leftSum and rightSum, each added up in double
    // one sample after another as the framework's getRMSLevel adds up one channel (the square in
    // single precision, then widened), so the sums have the same bits as two such passes. The two
    // sums share each instruction, a lane each: every addition of a channel waits for the one
    // before it, and one pass over both then costs what a pass over one did. Pinned by
    // Level.SumsAreOneChannelAfterAnother and Prepared.LevelIsTheFrameworksAverageRms.
    inline void addSquares (const float* left, const float* right, int numSamples, double& leftSum, double& rightSum)
    {
        using Doubles2 = double __attribute__ ((vector_size (16)));
        Doubles2 sums { leftSum, rightSum };

        for (auto i = 0; i < numSamples; ++i)
            sums += Doubles2 { (double) (left[i] * left[i]), (double) (right[i] * right[i]) };

        leftSum = sums[0];
        rightSum = sums[1];
    }
} // namespace quenrix::dsp
