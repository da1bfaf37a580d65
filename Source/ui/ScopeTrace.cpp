// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScopeTrace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

void quenrix::ui::ScopeTrace::compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width)
{
    columns = 0;

    if (fillCount < 2)
        return;

    constexpr int stripsPerPixel = 4;
    const auto n = juce::jmin (fillCount, ringSize);
    const auto d = (float) (n - 1);
    const auto wd = (float) (width - 600);
    const auto columnCount = juce::jmin (maxColumns, width - 600);
    const auto strips = stripsPerPixel * columnCount + stripsPerPixel;
    const auto halfWidth = 0.75f;

    if (columnCount <= 0)
        return;

    columns = columnCount;

    // The lowest and highest y the polyline through every sample reaches in each quarter-pixel
    // strip of x, joined across strip edges where a segment crosses them.
    float top[stripsPerPixel * maxColumns + stripsPerPixel], bottom[stripsPerPixel * maxColumns + stripsPerPixel];
    std::fill (top, top + strips, std::numeric_limits<float>::max());
    std::fill (bottom, bottom + strips, std::numeric_limits<float>::lowest());

    auto include = [&] (int strip, float y)
    {
        if (strip >= 0 && strip < strips)
        {
            top[strip] = juce::jmin (top[strip], y);
            bottom[strip] = juce::jmax (bottom[strip], y);
        }
    };

    // The lowest and highest y the stroke itself reaches in each pixel column, where it covers
    // enough of the column to leave ink: the stroke rasterised at 1/256 pixel leaves none in a
    // column it enters by less than about 3.5/256 of a pixel.
    float safeTop[maxColumns], safeBottom[maxColumns];
    std::fill (reachTop, reachTop + columns, std::numeric_limits<float>::max());
    std::fill (reachBottom, reachBottom + columns, std::numeric_limits<float>::lowest());
    std::fill (safeTop, safeTop + columns, std::numeric_limits<float>::max());
    std::fill (safeBottom, safeBottom + columns, std::numeric_limits<float>::lowest());

    // The whole part of v, held within 2^24 either way: a stroke's corner from samples beyond any
    // scale (infinities, or not a number, which goes to the low end) lies far off the screen,
    // where every column index is clamped anyway, and the conversion stays defined.
    auto wholePart = [] (float v)
    { return v > 16777216.0f ? 16777216 : (v > -16777216.0f ? (int) v : -16777216); };

    // The column x lies in, counted from x 300; offset by 1024 columns so that truncation rounds
    // down left of x 300 too.
    auto columnAt = [&] (float x)
    { return wholePart (x + 724.0f) - 1024; };

    auto reachAlong = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        constexpr auto sliver = 3.5f / 256.0f;

        if (from.x > to.x)
            std::swap (from, to);

        const auto first = juce::jmax (0, 1024 - wholePart (1325.0f - sliver - from.x)); // rounded up
        const auto last = juce::jmin (columns - 1, columnAt (to.x - sliver));
        const auto slope = to.x > from.x ? (to.y - from.y) / (to.x - from.x) : 0.0f;

        for (auto column = first; column <= last; ++column)
        {
            const auto left = (float) (column + 300) + sliver, right = (float) (column + 301) - sliver;
            const auto y0 = left > from.x ? from.y + slope * (left - from.x) : from.y;
            const auto y1 = right < to.x ? from.y + slope * (right - from.x) : to.y;
            reachTop[column] = juce::jmin (reachTop[column], y0, y1);
            reachBottom[column] = juce::jmax (reachBottom[column], y0, y1);
        }
    };

    // Most of the stroke lies inside what the columns already reach; only what may stick out
    // of a box around it is worked out exactly.
    auto withinReach = [&] (float x0, float x1, float y0, float y1, float marginX, float marginY)
    {
        const auto first = juce::jmax (0, columnAt (juce::jmin (x0, x1) - marginX));
        const auto last = juce::jmin (columns - 1, columnAt (juce::jmax (x0, x1) + marginX));
        const auto yTop = juce::jmin (y0, y1) - marginY, yBottom = juce::jmax (y0, y1) + marginY;

        for (auto column = first; column <= last; ++column)
            if (yTop < reachTop[column] || yBottom > reachBottom[column])
                return false;

        return true;
    };

    // A segment's stroke is the parallelogram a line 1.5 pixels long, square to the segment,
    // sweeps along it.
    auto reachSegment = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        if (withinReach (from.x, to.x, from.y, to.y, halfWidth, halfWidth))
            return;

        const auto length = std::sqrt (from.getDistanceSquaredFrom (to));

        if (length > 0.0f)
        {
            const auto side = juce::Point<float> (to.y - from.y, from.x - to.x) * (halfWidth / length);

            if (withinReach (from.x, to.x, from.y, to.y, std::abs (side.x), std::abs (side.y)))
                return;

            reachAlong (from + side, to + side);
            reachAlong (to + side, to - side);
            reachAlong (to - side, from - side);
            reachAlong (from - side, from + side);
        }
    };

    // Where the polyline turns by more than a right angle, the outer side of the joint sticks
    // out: mitred out to where the offset edges meet, up to three stroke widths past the end of
    // the segment (while the turn's cosine is above -35/37), and cut blunt beyond that.
    auto reachJoint = [&] (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, bool bluntWithinReach)
    {
        const auto d1 = p1 - p0, d2 = p2 - p1;
        const auto dot = d1.getDotProduct (d2);
        const auto squares1 = d1.getDistanceSquaredFromOrigin(), squares2 = d2.getDistanceSquaredFromOrigin();
        const auto mitred = dot * dot < (1225.0f / 1369.0f) * squares1 * squares2;

        // One branch, nearly always taken the same way: on noise the turn's direction is a coin
        // toss, and branching on it first cost more than the rest of the scan (same results).
        if (! ((dot < 0.0f) & (mitred | ! bluntWithinReach)))
            return;

        const auto length1 = std::sqrt (squares1), length2 = std::sqrt (squares2);
        const auto outward = d1.x * d2.y - d1.y * d2.x > 0.0f ? halfWidth : -halfWidth;
        const auto a = p1 + juce::Point<float> (d1.y, -d1.x) * (outward / length1);
        const auto b = p1 + juce::Point<float> (d2.y, -d2.x) * (outward / length2);

        // The mitre's tip lies along the two offsets' sum, 1 / cos (turn / 2) half widths out.
        const auto tip = mitred ? p1 + (a + b - p1 - p1) / (1.0f + dot / (length1 * length2)) : a;

        if (withinReach (juce::jmin (a.x, b.x, tip.x), juce::jmax (a.x, b.x, tip.x), juce::jmin (a.y, b.y, tip.y), juce::jmax (a.y, b.y, tip.y), 0.0f, 0.0f))
            return;

        reachAlong (a, tip);
        reachAlong (tip, b);
    };

    // The stroker takes a point into the polyline only once it lies more than 0.01 pixels from
    // the last one it took (the last sample always): its segments and joints are between those.
    juce::Point<float> secondLast, last;
    auto taken = 0, lastColumn = 0;

    auto take = [&] (juce::Point<float> p, int column)
    {
        const auto inside = [&] (float y)
        { return y >= safeTop[lastColumn] && y <= safeBottom[lastColumn]; };
        const auto lastInside = taken > 0 && inside (last.y);

        if (taken > 0 && ! (column == lastColumn && lastInside && inside (p.y)))
            reachSegment (last, p);

        if (taken > 1)
            reachJoint (secondLast, last, p, lastInside);

        secondLast = last;
        last = p;
        lastColumn = column;
        ++taken;
    };

    // The stroke covers the polyline, and a point of it within a quarter pixel of a column
    // either reaches into the column or runs on into it at much the same height, so each
    // column's reach starts from the polyline's extents over the column and a quarter pixel
    // either side. Segments and blunt joints within those extents of the column and both its
    // neighbours, by the half width, cannot widen any column's reach and are passed over.
    auto seeded = 0;

    auto seedColumnsBelow = [&] (int end)
    {
        for (; seeded < juce::jmin (end, columns); ++seeded)
        {
            for (auto strip = juce::jmax (0, seeded * stripsPerPixel - 1); strip <= seeded * stripsPerPixel + stripsPerPixel; ++strip)
            {
                reachTop[seeded] = juce::jmin (reachTop[seeded], top[strip]);
                reachBottom[seeded] = juce::jmax (reachBottom[seeded], bottom[strip]);
            }

            for (auto column = juce::jmax (0, seeded - 1); column <= seeded; ++column)
            {
                const auto before = juce::jmax (0, column - 1), after = juce::jmin (column + 1, seeded);
                safeTop[column] = juce::jmax (reachTop[before], reachTop[column], reachTop[after]) + halfWidth;
                safeBottom[column] = juce::jmin (reachBottom[before], reachBottom[column], reachBottom[after]) - halfWidth;
            }
        }
    };

    // The exact pass trails the scan by 512 samples, over three pixels, so every column it
    // reaches has its extents and its neighbours' complete. The scan runs a batch of samples
    // ahead at a time; the columns it completes are handed to the exact pass in the order the
    // scan completed them, each just before the point that trails the sample completing it, so
    // that both passes see what they would see taking one sample at a time.
    constexpr int lag = 512, bufferSize = 1024, block = 4;
    alignas (16) float xs[bufferSize], ys[bufferSize];
    alignas (16) int pointColumns[bufferSize];
    int seedAt[bufferSize], seedBelow[bufferSize], seedsMade = 0, seedsDone = 0;
    auto q = writeIndex + ringSize - 1;
    auto previousStrip = 0;

    // The strip the scan is in keeps its extents in registers until the scan leaves it.
    auto stripTop = std::numeric_limits<float>::max(), stripBottom = std::numeric_limits<float>::lowest();

    auto scanSample = [&] (int i)
    {
        const auto x = xs[i & (bufferSize - 1)], y = ys[i & (bufferSize - 1)];
        const auto strip = (int) ((x - 300.0f) * (float) stripsPerPixel);

        if (strip == previousStrip)
        {
            stripTop = juce::jmin (stripTop, y);
            stripBottom = juce::jmax (stripBottom, y);
            return;
        }

        include (previousStrip, stripTop);
        include (previousStrip, stripBottom);
        const auto previousX = xs[(i - 1) & (bufferSize - 1)], previousY = ys[(i - 1) & (bufferSize - 1)];

        for (auto edge = previousStrip + 1; edge <= strip; ++edge)
        {
            const auto edgeX = 300.0f + (float) edge / (float) stripsPerPixel;
            const auto yAtEdge = previousY + (y - previousY) * ((edgeX - previousX) / (x - previousX));
            include (edge - 1, yAtEdge);
            include (edge, yAtEdge);
        }

        stripTop = stripBottom = y;
        previousStrip = strip;

        // A strip's extents are complete once the scan has left it.
        seedAt[seedsMade & (bufferSize - 1)] = i;
        seedBelow[seedsMade & (bufferSize - 1)] = (strip - stripsPerPixel - 1) / stripsPerPixel + 1;
        ++seedsMade;
    };

    auto scanBlock = [&] (int first, int end)
    {
        auto sample = [&]
        {
            const auto s = std::atomic_ref<float> (const_cast<float&> (ring[q & (ringSize - 1)])).load (std::memory_order_relaxed);
            --q;
            return s;
        };

        // Within one strip the scan only takes the lowest and highest y, four samples at once
        // (positions only grow along the ring, so the last sample's strip is every sample's).
#if defined(__SSE2__)
        if (shortcuts && end - first == block)
        {
            const auto s0 = sample(), s1 = sample(), s2 = sample(), s3 = sample();
            const auto x = _mm_add_ps (_mm_mul_ps (_mm_div_ps (_mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (first), _mm_set_epi32 (3, 2, 1, 0))), _mm_set1_ps (d)), _mm_set1_ps (wd)), _mm_set1_ps (300.0f));
            const auto y = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_set_ps (s3, s2, s1, s0), _mm_set1_ps (-360.0f)), _mm_set1_ps (0.9f)), _mm_set1_ps (centreY));
            const auto strips4 = _mm_cvttps_epi32 (_mm_mul_ps (_mm_sub_ps (x, _mm_set1_ps (300.0f)), _mm_set1_ps ((float) stripsPerPixel)));
            const auto pixelColumns = _mm_srai_epi32 (strips4, 2);
            const auto beyond = _mm_cmpgt_epi32 (pixelColumns, _mm_set1_epi32 (columns - 1));
            const auto index = first & (bufferSize - 1);
            _mm_store_ps (xs + index, x);
            _mm_store_ps (ys + index, y);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (pointColumns + index),
                              _mm_or_si128 (_mm_and_si128 (beyond, _mm_set1_epi32 (columns - 1)), _mm_andnot_si128 (beyond, pixelColumns)));

            if (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (strips4, _MM_SHUFFLE (3, 3, 3, 3))) == previousStrip && _mm_movemask_ps (_mm_cmpunord_ps (y, y)) == 0)
            {
                auto low = _mm_min_ps (y, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 0, 3, 2)));
                auto high = _mm_max_ps (y, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 0, 3, 2)));
                low = _mm_min_ps (low, _mm_shuffle_ps (low, low, _MM_SHUFFLE (2, 3, 0, 1)));
                high = _mm_max_ps (high, _mm_shuffle_ps (high, high, _MM_SHUFFLE (2, 3, 0, 1)));
                stripTop = juce::jmin (stripTop, _mm_cvtss_f32 (low));
                stripBottom = juce::jmax (stripBottom, _mm_cvtss_f32 (high));
                return;
            }

            for (auto i = first; i < end; ++i)
                scanSample (i);

            return;
        }
#endif

        for (auto i = first; i < end; ++i)
        {
            const auto x = ((float) i / d) * wd + 300.0f;
            xs[i & (bufferSize - 1)] = x;
            ys[i & (bufferSize - 1)] = (sample() * -360.0f) * 0.9f + centreY;
            pointColumns[i & (bufferSize - 1)] = juce::jmin (columns - 1, (int) ((x - 300.0f) * (float) stripsPerPixel) / stripsPerPixel);
        }

        for (auto i = first; i < end; ++i)
            scanSample (i);
    };

    auto lastIndex = -1, secondLastIndex = -1, exactDone = 0;

    auto exactPoint = [&] (int j)
    {
        const juce::Point<float> p (xs[j & (bufferSize - 1)], ys[j & (bufferSize - 1)]);
        const auto delta = p - last;

        if (j == 0 || j == n - 1 || delta.getDistanceSquaredFromOrigin() > 0.0001f)
        {
            take (p, pointColumns[j & (bufferSize - 1)]);
            secondLastIndex = std::exchange (lastIndex, j);
        }
    };

    // From point j on, up to limit points, how many in a row the exact pass would take and then
    // leave everything as it is: each far enough from the one before to be taken, in the last
    // one's column, its segment from the last one within the column's safe extents or within
    // what the column and its neighbours reach by the half width, and its joint not turning back
    // or blunt within the safe extents. The pass's own checks, four points at once with the same
    // arithmetic, on points whose predecessors are the points before them, as they are where
    // every point is taken; failed tells whether the run ended at a point that fails them.
    // Traces.ShortcutsComputeWhatEverySampleAloneComputes pins the results to the plain pass's.
    auto passedOver = [&] ([[maybe_unused]] int j, [[maybe_unused]] int limit, bool& failed) -> int
    {
        failed = false;

#if defined(__SSE2__)
        if (! shortcuts || taken < 2 || lastIndex != j - 1 || secondLastIndex != j - 2)
            return 0;

        const auto column = lastColumn;
        const auto safeLow = _mm_set1_ps (safeTop[column]), safeHigh = _mm_set1_ps (safeBottom[column]);

        // What the column and its neighbours reach now (nothing widens it while points are
        // passed over): a segment within that by the half width widens none of the columns it
        // touches, which the pass would check.
        auto reachLow = std::numeric_limits<float>::lowest(), reachHigh = std::numeric_limits<float>::max();

        for (auto c = juce::jmax (0, column - 1); c <= juce::jmin (columns - 1, column + 1); ++c)
        {
            if (std::isnan (reachTop[c]) || std::isnan (reachBottom[c]))
                return 0;

            reachLow = juce::jmax (reachLow, reachTop[c]);
            reachHigh = juce::jmin (reachHigh, reachBottom[c]);
        }

        const auto reachedLow = _mm_set1_ps (reachLow), reachedHigh = _mm_set1_ps (reachHigh), half = _mm_set1_ps (halfWidth);
        const auto columnWide = _mm_set1_epi32 (column);
        const auto nearest = _mm_set1_ps (0.0001f), mitreLimit = _mm_set1_ps (1225.0f / 1369.0f);
        auto count = 0;

        for (; count + block <= limit; count += block)
        {
            const auto index = (j + count) & (bufferSize - 1);

            if (index < 2 || index > bufferSize - block || j + count + block >= n)
                break;

            const auto x = _mm_loadu_ps (xs + index), y = _mm_loadu_ps (ys + index);
            const auto x1 = _mm_loadu_ps (xs + index - 1), y1 = _mm_loadu_ps (ys + index - 1);
            const auto x0 = _mm_loadu_ps (xs + index - 2), y0 = _mm_loadu_ps (ys + index - 2);

            const auto d2x = _mm_sub_ps (x, x1), d2y = _mm_sub_ps (y, y1), d1x = _mm_sub_ps (x1, x0), d1y = _mm_sub_ps (y1, y0);
            const auto squares2 = _mm_add_ps (_mm_mul_ps (d2x, d2x), _mm_mul_ps (d2y, d2y));
            const auto squares1 = _mm_add_ps (_mm_mul_ps (d1x, d1x), _mm_mul_ps (d1y, d1y));
            const auto dot = _mm_add_ps (_mm_mul_ps (d1x, d2x), _mm_mul_ps (d1y, d2y));
            const auto mitred = _mm_cmplt_ps (_mm_mul_ps (dot, dot), _mm_mul_ps (_mm_mul_ps (mitreLimit, squares1), squares2));

            const auto lastInside = _mm_and_ps (_mm_cmpge_ps (y1, safeLow), _mm_cmple_ps (y1, safeHigh));
            const auto inside = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (y, safeLow), _mm_cmple_ps (y, safeHigh)), lastInside);
            const auto reached = _mm_and_ps (_mm_cmpge_ps (_mm_sub_ps (_mm_min_ps (y1, y), half), reachedLow), _mm_cmple_ps (_mm_add_ps (_mm_max_ps (y1, y), half), reachedHigh));
            // The joint stays blunt and within what the columns reach, or does not turn back.
            const auto jointPassed = _mm_or_ps (_mm_andnot_ps (_mm_cmplt_ps (dot, _mm_setzero_ps()), _mm_castsi128_ps (_mm_set1_epi32 (-1))), _mm_andnot_ps (mitred, lastInside));
            const auto sameColumn = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (pointColumns + index)), columnWide);
            const auto passed = _mm_and_ps (_mm_and_ps (jointPassed, _mm_or_ps (inside, reached)), _mm_and_ps (_mm_cmpgt_ps (squares2, nearest), _mm_castsi128_ps (sameColumn)));
            const auto mask = _mm_movemask_ps (passed);

            if (mask != 15)
            {
                count += __builtin_ctz ((unsigned) ~mask);
                failed = true;
                break;
            }
        }

        if (count > 0)
        {
            secondLast = { xs[(j + count - 2) & (bufferSize - 1)], ys[(j + count - 2) & (bufferSize - 1)] };
            last = { xs[(j + count - 1) & (bufferSize - 1)], ys[(j + count - 1) & (bufferSize - 1)] };
            taken += count;
            secondLastIndex = j + count - 2;
            lastIndex = j + count - 1;
        }

        return count;
#else
        return 0;
#endif
    };

    auto exactBelow = [&] (int end)
    {
        for (auto j = exactDone; j < end;)
        {
            while (seedsDone < seedsMade && seedAt[seedsDone & (bufferSize - 1)] <= j + lag)
                seedColumnsBelow (seedBelow[seedsDone++ & (bufferSize - 1)]);

            // Points passed over need no seed between them: none may fall due among them.
            const auto stop = seedsDone < seedsMade ? juce::jmin (end, seedAt[seedsDone & (bufferSize - 1)] - lag) : end;

            while (j < stop)
            {
                auto failed = false;
                const auto count = passedOver (j, stop - j, failed);
                j += count;

                // The point that ended a run goes the plain way; where not even the first point
                // could be passed over (noise well inside the screen, points too close to take),
                // the next ones likely cannot either, and go the plain way without asking.
                for (const auto plainEnd = juce::jmin (stop, j + (count == 0 ? 16 : (failed ? 1 : 0))); j < plainEnd; ++j)
                    exactPoint (j);
            }
        }

        exactDone = juce::jmax (exactDone, end);
    };

    // The scan runs a batch of samples ahead, then the exact pass catches up: long enough runs
    // for the exact pass's four-at-once checks, short enough for the buffers.
    constexpr int batch = 64;
    static_assert (lag + batch + block <= bufferSize && batch % block == 0);

    for (int batchStart = 0; batchStart < n + lag; batchStart += batch)
    {
        for (auto first = batchStart; first < juce::jmin (batchStart + batch, n); first += block)
        {
            const auto end = juce::jmin (first + block, n);
            scanBlock (first, end);

            if (end == n)
            {
                include (previousStrip, stripTop);
                include (previousStrip, stripBottom);
                seedAt[seedsMade & (bufferSize - 1)] = n;
                seedBelow[seedsMade & (bufferSize - 1)] = columns;
                ++seedsMade;
            }
        }

        exactBelow (juce::jlimit (0, n, batchStart + batch - lag));
    }

    // A line within a quarter pixel of a column's edge still covers most of the column beside
    // it, so each column is inked in full over what the polyline does from a quarter pixel
    // before it to a quarter pixel after it, widened by the half width above and below but
    // never beyond the stroke's reach. From there out to the stroke's reach, where the stroke
    // covers only part of the column, it is inked faintly.

    for (int column = 0; column < columns; ++column)
    {
        auto columnTop = std::numeric_limits<float>::max();
        auto columnBottom = std::numeric_limits<float>::lowest();

        for (auto strip = juce::jmax (0, column * stripsPerPixel - 1); strip <= (column + 1) * stripsPerPixel; ++strip)
        {
            columnTop = juce::jmin (columnTop, top[strip]);
            columnBottom = juce::jmax (columnBottom, bottom[strip]);
        }

        mainTop[column] = juce::jmax (columnTop - halfWidth, reachTop[column]);
        mainBottom[column] = juce::jmin (columnBottom + halfWidth, reachBottom[column]);

        // Far beyond the screen is as good as infinitely far for the pixels, and keeps the
        // renderer's arithmetic in whole 1/256ths of a pixel; a sample that is not a number
        // leaves its column blank.
        constexpr auto far = 1048576.0f;

        if (std::isnan (mainTop[column]) || std::isnan (mainBottom[column]) || std::isnan (reachTop[column]) || std::isnan (reachBottom[column]))
        {
            reachTop[column] = std::numeric_limits<float>::max();
            reachBottom[column] = std::numeric_limits<float>::lowest();
        }

        for (auto* value : { &mainTop[column], &mainBottom[column], &reachTop[column], &reachBottom[column] })
            *value = juce::jlimit (-far, far, *value);
    }
}

namespace
{
    // A column's ink as the rectangles that draw it, in the order they are drawn: the full shade
    // between the main extents and the faint one out to the reach on either side of it.
    template <typename Callback>
    void forEachRectangle (float reachTop, float mainTop, float mainBottom, float reachBottom, Callback&& rectangle)
    {
        if (! (reachTop <= reachBottom))
            return;

        if (mainTop < mainBottom)
        {
            rectangle (true, mainTop, mainBottom);
            rectangle (false, reachTop, mainTop);
            rectangle (false, mainBottom, reachBottom);
        }
        else
        {
            rectangle (false, reachTop, reachBottom);
        }
    }

    // A premultiplied ARGB source with each component times multiplier / 256, rounded down: the
    // renderer scales a source so by a coverage of a/255, as multiplier a for a lone pixel and
    // a + 1 for a run of them.
    std::uint32_t scaled (std::uint32_t source, std::uint32_t multiplier)
    {
        return (((multiplier * (source & 0x00ff00ffu)) >> 8) & 0x00ff00ffu) | ((multiplier * ((source >> 8) & 0x00ff00ffu)) & 0xff00ff00u);
    }

#if defined(__x86_64__) || defined(__i386__)
    // Eight pixels at a time where the processor has AVX2 (most since 2013): the blend is most of
    // what a frame's traces cost at the larger display scales. The same steps as four at a time
    // below, lane for lane, so the pixels are the same; Traces.BlendDrawsAsFill pins them.
    __attribute__ ((target ("avx2"))) inline __m256i blendWords (__m256i source, __m256i pixel)
    {
        auto alpha = _mm256_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3));
        alpha = _mm256_shufflehi_epi16 (alpha, _MM_SHUFFLE (3, 3, 3, 3));
        return _mm256_add_epi16 (source, _mm256_srli_epi16 (_mm256_mullo_epi16 (pixel, _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha)), 8));
    }

    __attribute__ ((target ("avx2"))) inline __m256i blendEight (__m256i source, __m256i pixel)
    {
        const auto zero = _mm256_setzero_si256();
        const auto low = blendWords (_mm256_unpacklo_epi8 (source, zero), _mm256_unpacklo_epi8 (pixel, zero));
        const auto high = blendWords (_mm256_unpackhi_epi8 (source, zero), _mm256_unpackhi_epi8 (pixel, zero));
        return _mm256_packus_epi16 (low, high);
    }

    __attribute__ ((target ("avx2"))) inline bool allEqual (__m256i a, __m256i b)
    {
        return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (a, b)) == -1;
    }

    __attribute__ ((target ("avx2"))) inline __m256i at (const std::uint32_t* p)
    {
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
    }

    __attribute__ ((target ("avx2"))) inline void put (std::uint32_t* p, __m256i v)
    {
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v);
    }

    // Blends the first pass's sources, then the second's where given, over a row of pixels eight
    // at a time, and returns how many pixels it blended.
    //
    // Inside a trace's band every row has the sources of the row above and, but where a star or a
    // line lies, its pixels too: the eight pixels each block of the row came with, and what they
    // blended to, are kept in kept[0] and kept[1], and a block that comes with the kept pixels is
    // given their result. keptValid says the kept blocks were blended from these same sources.
    // At fractional display scales that spares blending nearly every row twice.
    //
    // Most of a trace is one shade over one colour (the black ground, or the other trace over
    // it), eight pixels of which blend to eight of one value: the last such eight are kept with
    // their result too, for a row whose row above had other sources. Nothing over nothing gives
    // nothing. ScreensDrawAsInPlace fails if either kept result is off by one, and
    // BlendDrawsAsFill, on its ground of repeating rows, if a block is given the row above's result
    // after its sources changed.
    __attribute__ ((target ("avx2"))) int blendEightAtATime (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        const auto zero = _mm256_setzero_si256(), rotate = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0);
        auto i = 0;
        auto keptSources = zero, keptPixels = zero, keptResult = zero;

        for (; i + 8 <= count; i += 8)
        {
            const auto d = at (dest + i);

            if (keptValid && allEqual (d, at (kept[0] + i)))
            {
                put (dest + i, at (kept[1] + i));
                continue;
            }

            const auto s = at (first + i);
            auto result = d;

            if (! _mm256_testz_si256 (s, s))
            {
                const auto oneSource = allEqual (s, _mm256_permutevar8x32_epi32 (s, rotate));

                if (oneSource && allEqual (s, keptSources) && allEqual (d, keptPixels))
                {
                    result = keptResult;
                }
                else
                {
                    result = blendEight (s, d);

                    if (oneSource && allEqual (d, _mm256_permutevar8x32_epi32 (d, rotate)))
                    {
                        keptSources = s;
                        keptPixels = d;
                        keptResult = result;
                    }
                }
            }

            if (second != nullptr)
                if (const auto s2 = at (second + i); ! _mm256_testz_si256 (s2, s2))
                    result = blendEight (s2, result);

            put (dest + i, result);
            put (kept[0] + i, d);
            put (kept[1] + i, result);
        }

        return i;
    }

    bool hasAvx2()
    {
        static const auto has = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }();

        return has;
    }
#endif

    // Blends premultiplied sources over pixels from the i-th on as the renderer blends one source
    // over a pixel: each component becomes the source's plus the pixel's times
    // (256 - the source's alpha) / 256, rounded down and held at 255. A zero source leaves the
    // pixel as it is.
    void blendFrom (int i, std::uint32_t* dest, const std::uint32_t* sources, int count)
    {
#if defined(__SSE2__)
        const auto zero = _mm_setzero_si128();
        const auto whole = _mm_set1_epi16 (256);

        auto half = [&] (__m128i source, __m128i pixel)
        {
            auto alpha = _mm_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3));
            alpha = _mm_shufflehi_epi16 (alpha, _MM_SHUFFLE (3, 3, 3, 3));
            return _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (pixel, _mm_sub_epi16 (whole, alpha)), 8));
        };

        for (; i + 4 <= count; i += 4)
        {
            const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (sources + i));
            const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
            const auto low = half (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
            const auto high = half (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (low, high));
        }
#endif

        for (; i < count; ++i)
        {
            const auto source = sources[i], pixel = dest[i];
            const auto alpha = 256u - (source >> 24);
            const auto rb = (source & 0x00ff00ffu) + ((((pixel & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
            const auto ag = ((source >> 8) & 0x00ff00ffu) + (((((pixel >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
            auto clamp = [] (std::uint32_t x)
            { return (x | (0x01000100u - ((x >> 8) & 0x00ff00ffu))) & 0x00ff00ffu; };
            dest[i] = clamp (rb) | (clamp (ag) << 8);
        }
    }

    // Blends a row of first-pass sources over a row of pixels, then the second pass's where given.
    // kept[0] and kept[1] are rows as wide, kept for the next row (see blendEightAtATime).
    void blendRow (std::uint32_t* dest, const std::uint32_t* first, const std::uint32_t* second, int count, std::uint32_t* const kept[2], bool keptValid)
    {
        auto i = 0;

#if defined(__x86_64__) || defined(__i386__)
        if (hasAvx2())
            i = blendEightAtATime (dest, first, second, count, kept, keptValid);
#else
        juce::ignoreUnused (kept, keptValid);
#endif

        blendFrom (i, dest, first, count);

        if (second != nullptr)
            blendFrom (i, dest, second, count);
    }

    // Sorts items by a whole key from 0 to keys - 1, keeping their order within a key (a counting
    // sort): sorted[starts[k]] to sorted[starts[k + 1]] are the items of key k.
    template <typename Item, typename KeyOf>
    void sortByKey (const std::vector<Item>& items, int keys, KeyOf&& keyOf, std::vector<int>& starts, std::vector<Item>& sorted)
    {
        starts.assign ((size_t) keys + 1, 0);

        for (const auto& item : items)
            ++starts[(size_t) keyOf (item) + 1];

        for (size_t k = 1; k < starts.size(); ++k)
            starts[k] += starts[k - 1];

        sorted.resize (items.size());

        for (const auto& item : items)
            sorted[(size_t) starts[(size_t) keyOf (item)]++] = item;

        // Each key's start has moved on to its end, the next key's start.
        for (auto k = starts.size() - 1; k > 0; --k)
            starts[k] = starts[k - 1];

        starts[0] = 0;
    }

    // Where the renderer puts one edge of a rectangle on the bitmap, in 1/256ths of a pixel: the
    // partly covered pixel's index and coverage, and the first or last pixel covered in full.
    struct Edges
    {
        Edges (int start, int end)
        {
            if ((start >> 8) == (end >> 8))
            {
                startAlpha = end - start;
                endAlpha = 0;
                totalStart = start >> 8;
                first = last = totalEnd = totalStart + 1;
                return;
            }

            if ((start & 255) == 0)
            {
                startAlpha = 0;
                first = totalStart = start >> 8;
            }
            else
            {
                startAlpha = 255 - (start & 255);
                totalStart = start >> 8;
                first = totalStart + 1;
            }

            endAlpha = end & 255;
            last = end >> 8;
            totalEnd = last + (endAlpha != 0 ? 1 : 0);
        }

        int startAlpha, endAlpha, totalStart, totalEnd, first, last;
    };
} // namespace

void quenrix::ui::ScopeTrace::fill (juce::Graphics& g, juce::Colour colour) const
{
    const auto faint = colour.withMultipliedAlpha (0.4f);

    for (int column = 0; column < columns; ++column)
    {
        const auto x = (float) (column + 300);

        forEachRectangle (reachTop[column], mainTop[column], mainBottom[column], reachBottom[column], [&] (bool full, float rowTop, float rowBottom)
                          {
                              g.setColour (full ? colour : faint);
                              g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, rowTop, x + 1.0f, rowBottom)); });
    }
}

// Filling a rectangle per column and shade through the renderer costs a call and a few pixels for
// every row of every column: at display scales above 1 it cost several times the rest of the
// frame. Here each rectangle becomes runs of rows with one source in each display column it
// touches, and each row of the bitmap is blended once for all columns (twice where two columns
// share a display column at fractional scales). The sources and their order are the renderer's
// for a rectangle scaled to the display and clipped to the bitmap: its edges rounded to 1/256
// of a pixel, partly covered pixels scaled as a lone pixel or as part of a run, and the
// rectangles drawn column by column. Traces.BlendDrawsAsFill pins the pixels.
void quenrix::ui::ScopeTrace::blend (const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour)
{
    beginBlend (bitmap, origin, scale, colour);
    blendRowsBelow (bitmap, bitmap.height);
}

void quenrix::ui::ScopeTrace::beginBlend (const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour)
{
    jassert (bitmap.pixelFormat == juce::Image::ARGB && bitmap.pixelStride == 4 && scale >= 1.0f);

    const auto rows = bitmap.height, width = bitmap.width;
    nextRow = rows;
    repeats.clear(); // no row is said to repeat until the sources are known

    if (columns <= 0 || rows <= 0 || width <= 0)
        return;

    const std::uint32_t shades[] = { colour.getPixelARGB().getNativeARGB(), colour.withMultipliedAlpha (0.4f).getPixelARGB().getNativeARGB() };
    // At unit scale the context only moves what it draws; otherwise the rectangle's corners are
    // scaled, and its far edges are its near ones plus its size.
    const auto unitScale = juce::exactlyEqual (scale, 1.0f);

    runs.clear();

    auto addArea = [&] (int left, int right, int firstRow, int endRow, std::uint32_t source)
    {
        firstRow = juce::jmax (firstRow, 0);
        endRow = juce::jmin (endRow, rows);

        if (source == 0 || firstRow >= endRow)
            return;

        for (auto column = juce::jmax (left, 0); column < juce::jmin (right, width); ++column)
            runs.push_back ({ column, firstRow, endRow, source });
    };

    for (int column = 0; column < columns; ++column)
    {
        const auto x = (float) (column + 300);

        forEachRectangle (reachTop[column], mainTop[column], mainBottom[column], reachBottom[column], [&] (bool full, float rowTop, float rowBottom)
                          {
                              const auto height = rowBottom - rowTop;

                              if (! (height > 0.0f))
                                  return;

                              auto left = x, right = x + 1.0f, top = rowTop, bottom = rowTop + height;

                              if (! unitScale)
                              {
                                  const auto x0 = scale * left, x1 = scale * right, y0 = scale * top, y1 = scale * bottom;
                                  left = x0;
                                  right = x0 + (x1 - x0);
                                  top = y0;
                                  bottom = y0 + (y1 - y0);
                              }

                              const Edges across (juce::roundToInt (256.0f * left) - 256 * origin.x, juce::roundToInt (256.0f * right) - 256 * origin.x);
                              const Edges down (juce::roundToInt (256.0f * top) - 256 * origin.y, juce::roundToInt (256.0f * bottom) - 256 * origin.y);

                              if (down.totalEnd <= 0 || down.totalStart >= rows || across.totalEnd <= 0 || across.totalStart >= width)
                                  return;

                              const auto source = shades[full ? 0 : 1];
                              const auto lone = [source] (int alpha)
                              { return scaled (source, (std::uint32_t) alpha); };
                              const auto run = [source] (int alpha)
                              { return scaled (source, (std::uint32_t) alpha + 1); };
                              const auto topRow = down.startAlpha != 0 && down.totalStart >= 0;
                              const auto bottomRow = down.endAlpha != 0 && down.last < rows;
                              const auto firstFull = juce::jmax (0, down.first), endFull = juce::jmin (down.last, rows);

                              if (across.last - across.first == 1 && across.startAlpha + across.endAlpha == 0)
                              {
                                  if (topRow)
                                      addArea (across.first, across.first + 1, down.totalStart, down.totalStart + 1, lone (down.startAlpha));

                                  addArea (across.first, across.first + 1, firstFull, endFull, source);

                                  if (bottomRow)
                                      addArea (across.first, across.first + 1, down.last, down.last + 1, lone (down.endAlpha));

                                  return;
                              }

                              const auto leftColumn = across.startAlpha != 0 && across.totalStart >= 0;
                              const auto rightColumn = across.endAlpha != 0 && across.last < width;
                              const auto inner = juce::jmax (across.first, 0), innerEnd = juce::jmin (across.last, width);

                              auto partRow = [&] (int row, int alpha)
                              {
                                  if (leftColumn)
                                      addArea (across.totalStart, across.totalStart + 1, row, row + 1, lone ((alpha * across.startAlpha) >> 8));

                                  addArea (inner, innerEnd, row, row + 1, run (alpha));

                                  if (rightColumn)
                                      addArea (across.last, across.last + 1, row, row + 1, lone ((alpha * across.endAlpha) >> 8));
                              };

                              if (topRow)
                                  partRow (down.totalStart, down.startAlpha);

                              if (const auto fullRows = endFull - firstFull; fullRows > 0)
                              {
                                  const auto side = [&] (int alpha)
                                  { return fullRows == 1 ? lone (alpha) : run (alpha); };

                                  if (leftColumn)
                                      addArea (across.totalStart, across.totalStart + 1, firstFull, endFull, side (across.startAlpha));

                                  addArea (inner, innerEnd, firstFull, endFull, source);

                                  if (rightColumn)
                                      addArea (across.last, across.last + 1, firstFull, endFull, side (across.endAlpha));
                              }

                              if (bottomRow)
                                  partRow (down.last, down.endAlpha); });
    }

    // The runs of each display column in drawing order (a counting sort), split where they meet
    // or overlap: rows with one source go to the first row pass, rows with two to both in
    // order, rows with more are blended one source after another afterwards.
    const auto columnOf = [] (const Run& r)
    { return r.column; };
    sortByKey (runs, width, columnOf, runsPerColumn, runsByColumn);

    changes.clear();
    overlaps.clear();

    for (int column = 0; column < width; ++column)
    {
        const auto* first = runsByColumn.data() + runsPerColumn[(size_t) column];
        const auto count = runsPerColumn[(size_t) column + 1] - runsPerColumn[(size_t) column];

        if (count == 0)
            continue;

        cuts.clear();

        for (int k = 0; k < count; ++k)
        {
            cuts.push_back (first[k].firstRow);
            cuts.push_back (first[k].endRow);
        }

        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            Overlap piece { column, cuts[k], cuts[k + 1], 0, {} };

            for (int r = 0; r < count; ++r)
                if (first[r].firstRow <= piece.firstRow && piece.endRow <= first[r].endRow && piece.count < (int) std::size (piece.sources))
                    piece.sources[piece.count++] = first[r].source;

            if (piece.count > 2)
            {
                overlaps.push_back (piece);
                continue;
            }

            for (int pass = 0; pass < piece.count; ++pass)
            {
                changes.push_back ({ piece.firstRow, column, pass, piece.sources[pass] });
                changes.push_back ({ piece.endRow, column, pass, 0 });
            }
        }
    }

    // The changes by row (the last ones at the row past the bottom), in the order they were made.
    const auto rowOf = [] (const Change& change)
    { return change.row; };
    sortByKey (changes, rows + 1, rowOf, changesPerRow, changesByRow);

    for (int pass = 0; pass < 2; ++pass)
    {
        rowSources[pass].assign ((size_t) width, 0);
        activeColumns[pass].clear();
        activeAt[pass].assign ((size_t) width, -1);
    }

    const auto firstRowOf = [] (const Overlap& piece)
    { return piece.firstRow; };
    sortByKey (overlaps, rows, firstRowOf, overlapsPerRow, overlapsByRow);
    activeOverlaps.clear();

    // A row repeats the row above unless a source changes or an overlap begins or ends there.
    repeats.assign ((size_t) rows, 1);
    repeats[0] = 0;

    for (const auto& change : changes)
        if (change.row < rows)
            repeats[(size_t) change.row] = 0;

    for (const auto& piece : overlaps)
        for (const auto row : { piece.firstRow, piece.endRow })
            if (row < rows)
                repeats[(size_t) row] = 0;

    for (auto& row : kept)
        row.resize ((size_t) width);

    keptValid = false;
    nextRow = 0;
}

void quenrix::ui::ScopeTrace::blendRowsBelow (const juce::Image::BitmapData& bitmap, int endRow, const std::uint8_t* skipped)
{
    const auto rows = bitmap.height, width = bitmap.width;
    endRow = juce::jmin (endRow, rows);
    std::uint32_t* const keptRows[] = { kept[0].data(), kept[1].data() };

    for (; nextRow < endRow; ++nextRow)
    {
        const auto row = nextRow;
        const auto changed = changesPerRow[(size_t) row] < changesPerRow[(size_t) row + 1];

        for (auto k = changesPerRow[(size_t) row]; k < changesPerRow[(size_t) row + 1]; ++k)
        {
            const auto& change = changesByRow[(size_t) k];
            auto& slot = rowSources[change.pass][(size_t) change.column];
            auto& list = activeColumns[change.pass];
            auto& at = activeAt[change.pass];

            if (slot == 0 && change.source != 0)
            {
                at[(size_t) change.column] = (int) list.size();
                list.push_back (change.column);
            }
            else if (slot != 0 && change.source == 0)
            {
                const auto gone = (size_t) std::exchange (at[(size_t) change.column], -1);
                list[gone] = list.back();
                list.pop_back();

                if (gone < list.size())
                    at[(size_t) list[gone]] = (int) gone;
            }

            slot = change.source;
        }

        // What was kept stays valid over a skipped row, which has the sources of the row above.
        if (skipped != nullptr && skipped[row] != 0)
        {
            jassert (repeatsRowAbove (row));
            continue;
        }

        auto* line = reinterpret_cast<std::uint32_t*> (bitmap.getLinePointer (row));

        // A zero source leaves its pixel as it is, so a pass with few sources in a row blends just
        // those (the second pass's usually: where two rectangles meet in a display pixel).
        const bool few[] = { activeColumns[0].size() * 16 < (size_t) width, activeColumns[1].size() * 16 < (size_t) width };

        if (! few[0])
        {
            blendRow (line, rowSources[0].data(), few[1] ? nullptr : rowSources[1].data(), width, keptRows, keptValid && ! changed);
            keptValid = true;
        }
        else
        {
            for (const auto column : activeColumns[0])
                blendFrom (0, line + column, &rowSources[0][(size_t) column], 1);

            if (! few[1])
                blendRow (line, rowSources[1].data(), nullptr, width, keptRows, false);

            keptValid = false;
        }

        if (few[1])
            for (const auto column : activeColumns[1])
                blendFrom (0, line + column, &rowSources[1][(size_t) column], 1);

        // Pixels with more sources, one after another; none of them has a source in the passes.
        for (auto k = overlapsPerRow[(size_t) row]; k < overlapsPerRow[(size_t) row + 1]; ++k)
            activeOverlaps.push_back (k);

        activeOverlaps.erase (std::remove_if (activeOverlaps.begin(), activeOverlaps.end(), [&] (int k)
                                              { return overlapsByRow[(size_t) k].endRow <= row; }),
                              activeOverlaps.end());

        for (const auto k : activeOverlaps)
        {
            const auto& piece = overlapsByRow[(size_t) k];

            for (int source = 0; source < piece.count; ++source)
                blendFrom (0, line + piece.column, &piece.sources[source], 1);
        }
    }
}

void quenrix::ui::drawScopeTrace (juce::Graphics& g, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour colour)
{
    auto trace = std::make_unique<ScopeTrace>();
    trace->compute (ring, ringSize, writeIndex, fillCount, centreY, width);
    trace->fill (g, colour);
}
