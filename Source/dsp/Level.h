// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace quenrix::dsp
{
    // Adds the squares of two channels' samples to leftSum and rightSum, each added up in double
    // one sample after another as the framework's getRMSLevel adds up one channel (the square in
    // single precision, then widened), so the sums have the same bits as two such passes. The
    // portable form; addSquares below picks the fastest form with the same bits.
    inline void addSquaresPortable (const float* left, const float* right, int numSamples, double& leftSum, double& rightSum)
    {
        auto l = leftSum, r = rightSum;

        for (auto i = 0; i < numSamples; ++i)
        {
            l += (double) (left[i] * left[i]);
            r += (double) (right[i] * right[i]);
        }

        leftSum = l;
        rightSum = r;
    }

#if defined(__SSE2__)
    // addSquaresPortable with the two sums sharing each instruction, four samples at a time:
    // every addition of a channel waits for the one before it, and one pass over both then
    // costs what a pass over one did. The same additions in the same order, so the same bits:
    // pinned against the portable form by Level.SseSumsAreThePortableSums.
    inline void addSquaresSse2 (const float* left, const float* right, int numSamples, double& leftSum, double& rightSum)
    {
        auto sums = _mm_set_pd (rightSum, leftSum);
        auto i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            const auto l = _mm_loadu_ps (left + i);
            const auto r = _mm_loadu_ps (right + i);
            const auto squaresL = _mm_mul_ps (l, l);
            const auto squaresR = _mm_mul_ps (r, r);

            // Left and right side by side, in the order of the samples.
            const auto first = _mm_unpacklo_ps (squaresL, squaresR);
            const auto second = _mm_unpackhi_ps (squaresL, squaresR);
            sums = _mm_add_pd (sums, _mm_cvtps_pd (first));
            sums = _mm_add_pd (sums, _mm_cvtps_pd (_mm_movehl_ps (first, first)));
            sums = _mm_add_pd (sums, _mm_cvtps_pd (second));
            sums = _mm_add_pd (sums, _mm_cvtps_pd (_mm_movehl_ps (second, second)));
        }

        for (; i < numSamples; ++i)
        {
            const auto l = left[i] * left[i];
            const auto r = right[i] * right[i];
            sums = _mm_add_pd (sums, _mm_set_pd ((double) r, (double) l));
        }

        leftSum = _mm_cvtsd_f64 (sums);
        rightSum = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums));
    }
#endif

    // The level's two sums of squares, in one pass. Pinned by Prepared.LevelIsTheFrameworksAverageRms.
    inline void addSquares (const float* left, const float* right, int numSamples, double& leftSum, double& rightSum)
    {
#if defined(__SSE2__)
        addSquaresSse2 (left, right, numSamples, leftSum, rightSum);
#else
        addSquaresPortable (left, right, numSamples, leftSum, rightSum);
#endif
    }
} // namespace quenrix::dsp
