// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TraceStroke.h"
#include "StrokeReach.h"
#include "../dsp/TargetClones.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
    using namespace quenrix::ui::stroke;
    using quenrix::ui::TraceColumns;

    // Four samples' worth of floats and of whole numbers (or of lanes' truths, all bits set or
    // clear), as every processor's vector registers hold them.
    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = int __attribute__ ((vector_size (16)));

    // True when any lane is set.
    [[gnu::always_inline]] inline bool anyLane (Ints mask)
    {
        unsigned long long lanes[2];
        std::memcpy (lanes, &mask, sizeof (lanes));
        return (lanes[0] | lanes[1]) != 0;
    }

    // The exact pass trails the scan by lag samples, over three pixels, so every column it
    // reaches has its extents and its neighbours' complete. The scan runs a batch of samples
    // ahead, block samples at a time, then the exact pass catches up: long enough runs for the
    // exact pass's four-at-once checks, short enough for the buffers of bufferSize points.
    constexpr int lag = 512, bufferSize = 1024, block = 4, batch = 64;
    static_assert (lag + batch + block <= bufferSize && batch % block == 0);

    constexpr int slot (int i) { return i & (bufferSize - 1); }

    // The last bufferSize points of the polyline, by sample index modulo bufferSize: where each
    // lies and the pixel column it lies in (the last column for a point beyond it).
    struct Points
    {
        Point at (int i) const { return { xs[slot (i)], ys[slot (i)] }; }

        alignas (16) float xs[bufferSize], ys[bufferSize];
        alignas (16) int columns[bufferSize];
    };

    // Columns whose extents the scan has completed, in the order it completed them: once the
    // exact pass reaches the point that trails the completing sample (at) by the lag, every
    // column below the count given (below) has its extents.
    struct Seeds
    {
        void add (int sample, int columnsBelow)
        {
            // A seed that completes no further column would change nothing, and would only stop
            // the exact pass's runs.
            if (made > 0 && columnsBelow <= below[slot (made - 1)])
                return;

            at[slot (made)] = sample;
            below[slot (made)] = columnsBelow;
            ++made;
        }

        bool dueBy (int j) const { return done < made && at[slot (done)] <= j + lag; }
        int takeNext() { return below[slot (done++)]; }

        // Where the exact pass, taking points up to end, must stop for the next seed.
        int stopFor (int end) const { return done < made ? juce::jmin (end, at[slot (done)] - lag) : end; }

        int at[bufferSize], below[bufferSize], made = 0, done = 0;
    };

    // The first pass: takes the ring's samples newest first, block by block, and gives their
    // points, the strips' extents and, as the scan leaves each strip, the seed that completes it.
    class Scan
    {
    public:
        Scan (const float* ringToRead, int ringSize, int writeIndex, int n, float centre, int width, int columnCount, bool quick, StripExtents& stripExtents, Points& scanned, Seeds& completed)
            : ring (ringToRead)
            , mask (ringSize - 1)
            , q (writeIndex + ringSize - 1)
            , d ((float) (n - 1))
            , wd ((float) (width - 600))
            , centreY (centre)
            , columns (columnCount)
            , shortcuts (quick)
            , extents (stripExtents)
            , points (scanned)
            , seeds (completed)
        {
        }

        // Scans the samples from first to end, at most block of them, in order.
        void scanBlock (int first, int end)
        {
            if (shortcuts && end - first == block)
            {
                scanFour (first);
                return;
            }

            for (auto i = first; i < end; ++i)
            {
                const auto x = ((float) i / d) * wd + 300.0f;
                points.xs[slot (i)] = x;
                points.ys[slot (i)] = (sample() * -360.0f) * 0.9f + centreY;
                points.columns[slot (i)] = juce::jmin (columns - 1, (int) ((x - 300.0f) * (float) stripsPerPixel) / stripsPerPixel);
            }

            for (auto i = first; i < end; ++i)
                scanSample (i);
        }

        // After the last sample, n: its strip is complete too, and with it every column.
        void finish (int n)
        {
            extents.include (previousStrip, stripTop);
            extents.include (previousStrip, stripBottom);
            seeds.add (n, columns);
        }

    private:
        // The next sample, newest first, as the audio thread last wrote it.
        float sample()
        {
            const auto s = std::atomic_ref<float> (const_cast<float&> (ring[q & mask])).load (std::memory_order_relaxed);
            --q;
            return s;
        }

        // Takes point i into the strip the scan is in, or, where it lies in a later one,
        // completes the strips up to it.
        void scanSample (int i)
        {
            const auto x = points.xs[slot (i)], y = points.ys[slot (i)];
            const auto strip = (int) ((x - 300.0f) * (float) stripsPerPixel);

            if (strip == previousStrip)
            {
                stripTop = juce::jmin (stripTop, y);
                stripBottom = juce::jmax (stripBottom, y);
                return;
            }

            extents.include (previousStrip, stripTop);
            extents.include (previousStrip, stripBottom);
            const auto previousX = points.xs[slot (i - 1)], previousY = points.ys[slot (i - 1)];

            for (auto edge = previousStrip + 1; edge <= strip; ++edge)
            {
                const auto edgeX = 300.0f + (float) edge / (float) stripsPerPixel;
                const auto yAtEdge = previousY + (y - previousY) * ((edgeX - previousX) / (x - previousX));
                extents.include (edge - 1, yAtEdge);
                extents.include (edge, yAtEdge);
            }

            stripTop = stripBottom = y;
            previousStrip = strip;

            // A strip's extents are complete once the scan has left it.
            seeds.add (i, (strip - stripsPerPixel - 1) / stripsPerPixel + 1);
        }

        // Within one strip the scan only takes the lowest and highest y, four samples at once
        // (positions only grow along the ring, so the last sample's strip is every sample's).
        // Takes the four samples from first on and stores their points; where they do not all
        // lie in the strip the scan is in, scans them one by one. The same arithmetic as
        // scanBlock's, lane by lane: Traces.ShortcutsComputeWhatEverySampleAloneComputes pins it.
        void scanFour (int first)
        {
            static_assert (block == 4);
            const auto s0 = sample(), s1 = sample(), s2 = sample(), s3 = sample();
            const auto x = (__builtin_convertvector(first + Ints { 0, 1, 2, 3 }, Floats) / d) * wd + 300.0f;
            const auto y = (Floats { s0, s1, s2, s3 } * -360.0f) * 0.9f + centreY;
            const auto strips = __builtin_convertvector((x - 300.0f) * (float) stripsPerPixel, Ints);
            const auto pixelColumns = strips / stripsPerPixel;
            const auto index = slot (first);
            std::memcpy (points.xs + index, &x, sizeof (x));
            std::memcpy (points.ys + index, &y, sizeof (y));
            const auto clamped = pixelColumns > columns - 1 ? Ints {} + (columns - 1) : pixelColumns;
            std::memcpy (points.columns + index, &clamped, sizeof (clamped));

            if (strips[3] == previousStrip && ! anyLane (y != y))
            {
                // The lowest and highest of the four, pairs first: with no NaN among them, only
                // which of two equal zeros is kept depends on the order.
                const auto swapped = __builtin_shufflevector (y, y, 2, 3, 0, 1);
                const auto low = y < swapped ? y : swapped, high = y > swapped ? y : swapped;
                const auto lowest4 = low[0] < low[1] ? low[0] : low[1], highest4 = high[0] > high[1] ? high[0] : high[1];
                stripTop = juce::jmin (stripTop, lowest4);
                stripBottom = juce::jmax (stripBottom, highest4);
                return;
            }

            for (auto i = first; i < first + block; ++i)
                scanSample (i);
        }

        const float* const ring;
        const int mask;
        int q; // the ring position of the next sample
        const float d, wd, centreY;
        const int columns;
        const bool shortcuts;
        StripExtents& extents;
        Points& points;
        Seeds& seeds;

        // The strip the scan is in keeps its extents in registers until the scan leaves it.
        int previousStrip = 0;
        float stripTop = highest, stripBottom = lowest;
    };

    // The exact pass's checks of passedOver on four points from index on, each with the two points
    // before it, around the column the polyline is in: which pass them, a bit each, lowest first.
    struct FourPointChecks
    {
        float safeLow, safeHigh, reachedLow, reachedHigh;
        int column;

        int passing (const Points& points, int index) const
        {
            Floats x, y, x1, y1, x0, y0;
            Ints pointColumns;
            std::memcpy (&x, points.xs + index, sizeof (x));
            std::memcpy (&y, points.ys + index, sizeof (y));
            std::memcpy (&x1, points.xs + index - 1, sizeof (x1));
            std::memcpy (&y1, points.ys + index - 1, sizeof (y1));
            std::memcpy (&x0, points.xs + index - 2, sizeof (x0));
            std::memcpy (&y0, points.ys + index - 2, sizeof (y0));
            std::memcpy (&pointColumns, points.columns + index, sizeof (pointColumns));

            const auto d2x = x - x1, d2y = y - y1, d1x = x1 - x0, d1y = y1 - y0;
            const auto squares2 = d2x * d2x + d2y * d2y;
            const auto squares1 = d1x * d1x + d1y * d1y;
            const auto dot = d1x * d2x + d1y * d2y;
            const auto mitred = dot * dot < ((1225.0f / 1369.0f) * squares1) * squares2;

            const auto lastInside = (y1 >= safeLow) & (y1 <= safeHigh);
            const auto inside = (y >= safeLow) & (y <= safeHigh) & lastInside;
            // The lower and higher y, NaNs and all, as the scalar selects would give them.
            const auto low = y1 < y ? y1 : y, high = y1 > y ? y1 : y;
            const auto reached = (low - halfWidth >= reachedLow) & (high + halfWidth <= reachedHigh);
            // The joint stays blunt and within what the columns reach, or does not turn back.
            const auto jointPassed = ~(dot < 0.0f) | (~mitred & lastInside);
            const auto passed = jointPassed & (inside | reached) & (squares2 > 0.0001f) & (pointColumns == column);
            // A bit a lane, gathered in the registers: the lanes' bits are apart, so or adds them.
            const auto bits = passed & Ints { 1, 2, 4, 8 };
            const auto pairs = bits | __builtin_shufflevector (bits, bits, 2, 3, 0, 1);
            return (pairs | __builtin_shufflevector (pairs, pairs, 1, 0, 3, 2))[0];
        }
    };

    // The second pass, trailing the scan: takes the points as the stroker takes them and gives
    // the reach of what sticks out of the columns' extents.
    class ExactPass
    {
    public:
        ExactPass (StrokeReach& strokeReach, const StripExtents& stripExtents, const Points& scanned, Seeds& completed, int count, bool quick)
            : reach (strokeReach)
            , extents (stripExtents)
            , points (scanned)
            , seeds (completed)
            , n (count)
            , shortcuts (quick)
        {
        }

        // Takes the points from where the pass stopped up to end, each once the seeds due by
        // then are in, so that the pass sees what it would see were the scan one sample ahead.
        void takePointsBelow (int end)
        {
            for (auto j = done; j < end;)
            {
                while (seeds.dueBy (j))
                    reach.seedColumnsBelow (seeds.takeNext(), extents);

                // Points passed over need no seed between them: none may fall due among them.
                const auto stop = seeds.stopFor (end);

                while (j < stop)
                {
                    auto failed = false;
                    const auto count = passedOver (j, stop - j, failed);
                    j += count;

                    // The point that ended a run goes the plain way; where not even the first point
                    // could be passed over (noise well inside the screen, points too close to take),
                    // the next ones likely cannot either, and go the plain way without asking.
                    for (const auto plainEnd = juce::jmin (stop, j + (count == 0 ? 16 : (failed ? 1 : 0))); j < plainEnd; ++j)
                        considerPoint (j);
                }
            }

            done = juce::jmax (done, end);
        }

    private:
        // The stroker takes a point into the polyline only once it lies more than 0.01 pixels
        // from the last one it took (the last sample always): its segments and joints are
        // between those. Takes point j and, where the stroker would, its segment and joint.
        void considerPoint (int j)
        {
            const auto p = points.at (j);
            const auto delta = p - last;

            if (j == 0 || j == n - 1 || delta.getDistanceSquaredFromOrigin() > 0.0001f)
            {
                take (p, points.columns[slot (j)]);
                secondLastIndex = std::exchange (lastIndex, j);
            }
        }

        // Takes p, in column, into the polyline: the reach of its segment from the last point and
        // of the joint at the last point, but where they lie within the safe extents.
        void take (Point p, int column)
        {
            const auto lastInside = taken > 0 && reach.insideSafe (lastColumn, last.y);

            if (taken > 0 && ! (column == lastColumn && lastInside && reach.insideSafe (lastColumn, p.y)))
                reach.segment (last, p);

            if (taken > 1)
                reach.joint (secondLast, last, p, lastInside);

            secondLast = last;
            last = p;
            lastColumn = column;
            ++taken;
        }

        int passedOver (int j, int limit, bool& failed);

        StrokeReach& reach;
        const StripExtents& extents;
        const Points& points;
        Seeds& seeds;
        const int n;
        const bool shortcuts;

        // The polyline as taken so far: its last two points and their indices, and how many.
        Point secondLast, last;
        int taken = 0, lastColumn = 0, lastIndex = -1, secondLastIndex = -1;
        int done = 0; // the points taken or considered
    };

    // From point j on, up to limit points, how many in a row the exact pass would take and then
    // leave everything as it is: each far enough from the one before to be taken, in the last
    // one's column, its segment from the last one within the column's safe extents or within
    // what the column and its neighbours reach by the half width, and its joint not turning back
    // or blunt within the safe extents. The pass's own checks, four points at once with the same
    // arithmetic, on points whose predecessors are the points before them, as they are where
    // every point is taken; failed tells whether the run ended at a point that fails them.
    // Traces.ShortcutsComputeWhatEverySampleAloneComputes pins the results to the plain pass's.
    int ExactPass::passedOver (int j, int limit, bool& failed)
    {
        failed = false;

        if (! shortcuts || taken < 2 || lastIndex != j - 1 || secondLastIndex != j - 2)
            return 0;

        const auto column = lastColumn;

        // What the column and its neighbours reach now (nothing widens it while points are
        // passed over): a segment within that by the half width widens none of the columns it
        // touches, which the pass would check.
        auto reachLow = lowest, reachHigh = highest;

        for (auto c = juce::jmax (0, column - 1); c <= juce::jmin (reach.columns - 1, column + 1); ++c)
        {
            if (std::isnan (reach.reachTop[c]) || std::isnan (reach.reachBottom[c]))
                return 0;

            reachLow = juce::jmax (reachLow, reach.reachTop[c]);
            reachHigh = juce::jmin (reachHigh, reach.reachBottom[c]);
        }

        const FourPointChecks checks { reach.safeTop[column], reach.safeBottom[column], reachLow, reachHigh, column };

        // Four points at a time while all pass.
        auto count = 0;

        for (; count + block <= limit; count += block)
        {
            const auto index = slot (j + count);

            if (index < 2 || index > bufferSize - block || j + count + block >= n)
                break;

            if (const auto mask = checks.passing (points, index); mask != 15)
            {
                count += __builtin_ctz ((unsigned) ~mask);
                failed = true;
                break;
            }
        }

        if (count > 0)
        {
            secondLast = points.at (j + count - 2);
            last = points.at (j + count - 1);
            taken += count;
            secondLastIndex = j + count - 2;
            lastIndex = j + count - 1;
        }

        return count;
    }

    // A line within a quarter pixel of a column's edge still covers most of the column beside
    // it, so each column is inked in full over what the polyline does from a quarter pixel
    // before it to a quarter pixel after it, widened by the half width above and below but
    // never beyond the stroke's reach. From there out to the stroke's reach, where the stroke
    // covers only part of the column, it is inked faintly. Takes the strips' extents and the
    // columns' reach, and gives the columns' main extents, everything held far off the screen.
    void inkColumns (const StripExtents& extents, TraceColumns& c)
    {
        for (int column = 0; column < c.count; ++column)
        {
            auto columnTop = highest;
            auto columnBottom = lowest;

            for (auto strip = juce::jmax (0, column * stripsPerPixel - 1); strip <= (column + 1) * stripsPerPixel; ++strip)
            {
                columnTop = juce::jmin (columnTop, extents.top[strip]);
                columnBottom = juce::jmax (columnBottom, extents.bottom[strip]);
            }

            c.mainTop[column] = juce::jmax (columnTop - halfWidth, c.reachTop[column]);
            c.mainBottom[column] = juce::jmin (columnBottom + halfWidth, c.reachBottom[column]);

            // Far beyond the screen is as good as infinitely far for the pixels, and keeps the
            // renderer's arithmetic in whole 1/256ths of a pixel; a sample that is not a number
            // leaves its column blank.
            constexpr auto far = 1048576.0f;

            if (std::isnan (c.mainTop[column]) || std::isnan (c.mainBottom[column]) || std::isnan (c.reachTop[column]) || std::isnan (c.reachBottom[column]))
            {
                c.reachTop[column] = highest;
                c.reachBottom[column] = lowest;
            }

            for (auto* value : { &c.mainTop[column], &c.mainBottom[column], &c.reachTop[column], &c.reachBottom[column] })
                *value = juce::jlimit (-far, far, *value);
        }
    }
} // namespace

QUENRIX_AVX2_AND_DEFAULT const quenrix::ui::TraceColumns& quenrix::ui::TraceStroke::compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width)
{
    result.count = 0;
    const auto n = juce::jmin (fillCount, ringSize);
    const auto columnCount = juce::jmin (maxColumns, width - 600);

    if (fillCount < 2 || columnCount <= 0)
        return result;

    result.count = columnCount;
    StripExtents extents (columnCount);
    StrokeReach reach (result);
    Points points;
    Seeds seeds;
    Scan scan (ring, ringSize, writeIndex, n, centreY, width, columnCount, shortcuts, extents, points, seeds);
    ExactPass exact (reach, extents, points, seeds, n, shortcuts);

    for (int batchStart = 0; batchStart < n + lag; batchStart += batch)
    {
        for (auto first = batchStart; first < juce::jmin (batchStart + batch, n); first += block)
        {
            const auto end = juce::jmin (first + block, n);
            scan.scanBlock (first, end);

            if (end == n)
                scan.finish (n);
        }

        exact.takePointsBelow (juce::jlimit (0, n, batchStart + batch - lag));
    }

    inkColumns (extents, result);
    return result;
}
