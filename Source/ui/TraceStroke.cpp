// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TraceStroke.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
    #include <immintrin.h>
#endif

namespace
{
    using quenrix::ui::TraceColumns;
    using Point = juce::Point<float>;
    using Shortcuts = quenrix::ui::TraceStroke::Shortcuts;

    constexpr int maxColumns = TraceColumns::maxColumns;
    constexpr int stripsPerPixel = 4;
    constexpr auto halfWidth = 0.75f;
    constexpr auto highest = std::numeric_limits<float>::max(), lowest = std::numeric_limits<float>::lowest();

    // The exact pass trails the scan by lag samples, over three pixels, so every column it
    // reaches has its extents and its neighbours' complete. The scan runs a batch of samples
    // ahead, block samples at a time, then the exact pass catches up: long enough runs for the
    // exact pass's four-at-once checks, short enough for the buffers of bufferSize points.
    constexpr int lag = 512, bufferSize = 1024, block = 4, batch = 64;
    static_assert (lag + batch + block <= bufferSize && batch % block == 0);

    constexpr int slot (int i) { return i & (bufferSize - 1); }

    // The whole part of v, held within 2^24 either way: a stroke's corner from samples beyond any
    // scale (infinities, or not a number, which goes to the low end) lies far off the screen,
    // where every column index is clamped anyway, and the conversion stays defined.
    int wholePart (float v) { return v > 16777216.0f ? 16777216 : (v > -16777216.0f ? (int) v : -16777216); }

    // The column x lies in, counted from x 300; offset by 1024 columns so that truncation rounds
    // down left of x 300 too.
    int columnAt (float x) { return wholePart (x + 724.0f) - 1024; }

    // Takes the y values the polyline through every sample reaches and gives the lowest and
    // highest of them in each quarter-pixel strip of x, joined across strip edges where a segment
    // crosses them.
    struct StripExtents
    {
        explicit StripExtents (int columns)
            : strips (stripsPerPixel * columns + stripsPerPixel)
        {
            std::fill (top, top + strips, highest);
            std::fill (bottom, bottom + strips, lowest);
        }

        void include (int strip, float y)
        {
            if (strip >= 0 && strip < strips)
            {
                top[strip] = juce::jmin (top[strip], y);
                bottom[strip] = juce::jmax (bottom[strip], y);
            }
        }

        const int strips;
        float top[stripsPerPixel * maxColumns + stripsPerPixel], bottom[stripsPerPixel * maxColumns + stripsPerPixel];
    };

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

    // Takes the stroke's outline piece by piece and gives, in the columns' reachTop and
    // reachBottom, the lowest and highest y the stroke reaches in each pixel column where it
    // covers enough of the column to leave ink: the stroke rasterised at 1/256 pixel leaves none
    // in a column it enters by less than about 3.5/256 of a pixel.
    class StrokeReach
    {
    public:
        explicit StrokeReach (TraceColumns& c)
            : columns (c.count)
            , reachTop (c.reachTop)
            , reachBottom (c.reachBottom)
        {
            std::fill (reachTop, reachTop + columns, highest);
            std::fill (reachBottom, reachBottom + columns, lowest);
            std::fill (safeTop, safeTop + columns, highest);
            std::fill (safeBottom, safeBottom + columns, lowest);
        }

        // A segment's stroke is the parallelogram a line 1.5 pixels long, square to the segment,
        // sweeps along it.
        void segment (Point from, Point to)
        {
            if (withinReach (from.x, to.x, from.y, to.y, halfWidth, halfWidth))
                return;

            const auto length = std::sqrt (from.getDistanceSquaredFrom (to));

            if (length > 0.0f)
            {
                const auto side = Point (to.y - from.y, from.x - to.x) * (halfWidth / length);

                if (withinReach (from.x, to.x, from.y, to.y, std::abs (side.x), std::abs (side.y)))
                    return;

                along (from + side, to + side);
                along (to + side, to - side);
                along (to - side, from - side);
                along (from - side, from + side);
            }
        }

        // Where the polyline p0, p1, p2 turns by more than a right angle, the outer side of the
        // joint sticks out: mitred out to where the offset edges meet, up to three stroke widths
        // past the end of the segment (while the turn's cosine is above -35/37), and cut blunt
        // beyond that, which cannot widen the reach where bluntWithinReach.
        void joint (Point p0, Point p1, Point p2, bool bluntWithinReach)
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
            const auto a = p1 + Point (d1.y, -d1.x) * (outward / length1);
            const auto b = p1 + Point (d2.y, -d2.x) * (outward / length2);

            // The mitre's tip lies along the two offsets' sum, 1 / cos (turn / 2) half widths out.
            const auto tip = mitred ? p1 + (a + b - p1 - p1) / (1.0f + dot / (length1 * length2)) : a;

            if (withinReach (juce::jmin (a.x, b.x, tip.x), juce::jmax (a.x, b.x, tip.x), juce::jmin (a.y, b.y, tip.y), juce::jmax (a.y, b.y, tip.y), 0.0f, 0.0f))
                return;

            along (a, tip);
            along (tip, b);
        }

        // The stroke covers the polyline, and a point of it within a quarter pixel of a column
        // either reaches into the column or runs on into it at much the same height, so each
        // column's reach starts from the polyline's extents over the column and a quarter pixel
        // either side. Takes the strips' extents, complete for every column below end, and gives
        // those columns their starting reach and the columns before them their safe extents:
        // segments and blunt joints within those of the column and both its neighbours, by the
        // half width, cannot widen any column's reach and are passed over.
        void seedColumnsBelow (int end, const StripExtents& extents)
        {
            for (; seeded < juce::jmin (end, columns); ++seeded)
            {
                for (auto strip = juce::jmax (0, seeded * stripsPerPixel - 1); strip <= seeded * stripsPerPixel + stripsPerPixel; ++strip)
                {
                    reachTop[seeded] = juce::jmin (reachTop[seeded], extents.top[strip]);
                    reachBottom[seeded] = juce::jmax (reachBottom[seeded], extents.bottom[strip]);
                }

                for (auto column = juce::jmax (0, seeded - 1); column <= seeded; ++column)
                {
                    const auto before = juce::jmax (0, column - 1), after = juce::jmin (column + 1, seeded);
                    safeTop[column] = juce::jmax (reachTop[before], reachTop[column], reachTop[after]) + halfWidth;
                    safeBottom[column] = juce::jmin (reachBottom[before], reachBottom[column], reachBottom[after]) - halfWidth;
                }
            }
        }

        bool insideSafe (int column, float y) const { return y >= safeTop[column] && y <= safeBottom[column]; }

        const int columns;
        float* const reachTop;
        float* const reachBottom;
        float safeTop[maxColumns], safeBottom[maxColumns];

    private:
        // Widens the reach of every column the edge from one point to another crosses by enough.
        void along (Point from, Point to)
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
        }

        // Most of the stroke lies inside what the columns already reach; only what may stick out
        // of a box around it is worked out exactly. Whether the box from x0, y0 to x1, y1, widened
        // by the margins, lies within the reach of every column it touches.
        bool withinReach (float x0, float x1, float y0, float y1, float marginX, float marginY) const
        {
            const auto first = juce::jmax (0, columnAt (juce::jmin (x0, x1) - marginX));
            const auto last = juce::jmin (columns - 1, columnAt (juce::jmax (x0, x1) + marginX));
            const auto yTop = juce::jmin (y0, y1) - marginY, yBottom = juce::jmax (y0, y1) + marginY;

            for (auto column = first; column <= last; ++column)
                if (yTop < reachTop[column] || yBottom > reachBottom[column])
                    return false;

            return true;
        }

        int seeded = 0;
    };

    // The first pass: takes the ring's samples newest first, block by block, and gives their
    // points, the strips' extents and, as the scan leaves each strip, the seed that completes it.
    class Scan
    {
    public:
        Scan (const float* ringToRead, int ringSize, int writeIndex, int n, float centre, int width, int columnCount, Shortcuts quick, StripExtents& stripExtents, Points& scanned, Seeds& completed)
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
            if (shortcuts != Shortcuts::none && end - first == block)
            {
#if defined(__SSE2__)
                if (shortcuts == Shortcuts::simd)
                {
                    scanFourSse2 (first);
                    return;
                }
#endif
                scanFourPortably (first);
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
        // lie in the strip the scan is in, scans them one by one.
        void scanFourPortably (int first)
        {
            float y[block];

            for (auto k = 0; k < block; ++k)
            {
                const auto i = first + k;
                const auto x = ((float) i / d) * wd + 300.0f;
                points.xs[slot (i)] = x;
                points.ys[slot (i)] = y[k] = (sample() * -360.0f) * 0.9f + centreY;
                points.columns[slot (i)] = juce::jmin (columns - 1, (int) ((x - 300.0f) * (float) stripsPerPixel) / stripsPerPixel);
            }

            const auto lastStrip = (int) ((points.xs[slot (first + block - 1)] - 300.0f) * (float) stripsPerPixel);

            if (lastStrip == previousStrip && ! std::isnan (y[0]) && ! std::isnan (y[1]) && ! std::isnan (y[2]) && ! std::isnan (y[3]))
            {
                // In the order of scanFourSse2's minimum and maximum, for the same zero's sign.
                const auto min = [] (float a, float b)
                { return a < b ? a : b; };
                const auto max = [] (float a, float b)
                { return a > b ? a : b; };
                stripTop = juce::jmin (stripTop, min (min (y[0], y[2]), min (y[1], y[3])));
                stripBottom = juce::jmax (stripBottom, max (max (y[0], y[2]), max (y[1], y[3])));
                return;
            }

            for (auto i = first; i < first + block; ++i)
                scanSample (i);
        }

#if defined(__SSE2__)
        // scanFourPortably with SSE2, every x86-64's.
        void scanFourSse2 (int first)
        {
            const auto s0 = sample(), s1 = sample(), s2 = sample(), s3 = sample();
            const auto x = _mm_add_ps (_mm_mul_ps (_mm_div_ps (_mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (first), _mm_set_epi32 (3, 2, 1, 0))), _mm_set1_ps (d)), _mm_set1_ps (wd)), _mm_set1_ps (300.0f));
            const auto y = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_set_ps (s3, s2, s1, s0), _mm_set1_ps (-360.0f)), _mm_set1_ps (0.9f)), _mm_set1_ps (centreY));
            const auto strips4 = _mm_cvttps_epi32 (_mm_mul_ps (_mm_sub_ps (x, _mm_set1_ps (300.0f)), _mm_set1_ps ((float) stripsPerPixel)));
            const auto pixelColumns = _mm_srai_epi32 (strips4, 2);
            const auto beyond = _mm_cmpgt_epi32 (pixelColumns, _mm_set1_epi32 (columns - 1));
            const auto index = slot (first);
            _mm_store_ps (points.xs + index, x);
            _mm_store_ps (points.ys + index, y);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (points.columns + index),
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

            for (auto i = first; i < first + block; ++i)
                scanSample (i);
        }
#endif

        const float* const ring;
        const int mask;
        int q; // the ring position of the next sample
        const float d, wd, centreY;
        const int columns;
        const Shortcuts shortcuts;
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

        int passingPortably (const Points& points, int index) const
        {
            auto mask = 0;

            for (int k = 0; k < 4; ++k)
            {
                const auto i = index + k;
                const auto x = points.xs[i], y = points.ys[i], x1 = points.xs[i - 1], y1 = points.ys[i - 1], x0 = points.xs[i - 2], y0 = points.ys[i - 2];
                const auto d2x = x - x1, d2y = y - y1, d1x = x1 - x0, d1y = y1 - y0;
                const auto squares2 = d2x * d2x + d2y * d2y;
                const auto squares1 = d1x * d1x + d1y * d1y;
                const auto dot = d1x * d2x + d1y * d2y;
                const auto mitred = dot * dot < ((1225.0f / 1369.0f) * squares1) * squares2;

                const auto lastInside = y1 >= safeLow && y1 <= safeHigh;
                const auto inside = y >= safeLow && y <= safeHigh && lastInside;
                // The lower and higher y as the processor's min and max give them, NaNs and all.
                const auto low = y1 < y ? y1 : y, high = y1 > y ? y1 : y;
                const auto reached = low - halfWidth >= reachedLow && high + halfWidth <= reachedHigh;
                // The joint stays blunt and within what the columns reach, or does not turn back.
                const auto jointPassed = ! (dot < 0.0f) || (! mitred && lastInside);
                const auto passed = jointPassed && (inside || reached) && squares2 > 0.0001f && points.columns[i] == column;
                mask |= passed ? 1 << k : 0;
            }

            return mask;
        }

#if defined(__SSE2__)
        int passingSse2 (const Points& points, int index) const
        {
            const auto safeLowWide = _mm_set1_ps (safeLow), safeHighWide = _mm_set1_ps (safeHigh);
            const auto reachedLowWide = _mm_set1_ps (reachedLow), reachedHighWide = _mm_set1_ps (reachedHigh), half = _mm_set1_ps (halfWidth);
            const auto columnWide = _mm_set1_epi32 (column);
            const auto nearest = _mm_set1_ps (0.0001f), mitreLimit = _mm_set1_ps (1225.0f / 1369.0f);
            const auto* xs = points.xs;
            const auto* ys = points.ys;

            const auto x = _mm_loadu_ps (xs + index), y = _mm_loadu_ps (ys + index);
            const auto x1 = _mm_loadu_ps (xs + index - 1), y1 = _mm_loadu_ps (ys + index - 1);
            const auto x0 = _mm_loadu_ps (xs + index - 2), y0 = _mm_loadu_ps (ys + index - 2);

            const auto d2x = _mm_sub_ps (x, x1), d2y = _mm_sub_ps (y, y1), d1x = _mm_sub_ps (x1, x0), d1y = _mm_sub_ps (y1, y0);
            const auto squares2 = _mm_add_ps (_mm_mul_ps (d2x, d2x), _mm_mul_ps (d2y, d2y));
            const auto squares1 = _mm_add_ps (_mm_mul_ps (d1x, d1x), _mm_mul_ps (d1y, d1y));
            const auto dot = _mm_add_ps (_mm_mul_ps (d1x, d2x), _mm_mul_ps (d1y, d2y));
            const auto mitred = _mm_cmplt_ps (_mm_mul_ps (dot, dot), _mm_mul_ps (_mm_mul_ps (mitreLimit, squares1), squares2));

            const auto lastInside = _mm_and_ps (_mm_cmpge_ps (y1, safeLowWide), _mm_cmple_ps (y1, safeHighWide));
            const auto inside = _mm_and_ps (_mm_and_ps (_mm_cmpge_ps (y, safeLowWide), _mm_cmple_ps (y, safeHighWide)), lastInside);
            const auto reached = _mm_and_ps (_mm_cmpge_ps (_mm_sub_ps (_mm_min_ps (y1, y), half), reachedLowWide), _mm_cmple_ps (_mm_add_ps (_mm_max_ps (y1, y), half), reachedHighWide));
            const auto jointPassed = _mm_or_ps (_mm_andnot_ps (_mm_cmplt_ps (dot, _mm_setzero_ps()), _mm_castsi128_ps (_mm_set1_epi32 (-1))), _mm_andnot_ps (mitred, lastInside));
            const auto sameColumn = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (points.columns + index)), columnWide);
            const auto passed = _mm_and_ps (_mm_and_ps (jointPassed, _mm_or_ps (inside, reached)), _mm_and_ps (_mm_cmpgt_ps (squares2, nearest), _mm_castsi128_ps (sameColumn)));
            return _mm_movemask_ps (passed);
        }
#endif
    };

    // The second pass, trailing the scan: takes the points as the stroker takes them and gives
    // the reach of what sticks out of the columns' extents.
    class ExactPass
    {
    public:
        ExactPass (StrokeReach& strokeReach, const StripExtents& stripExtents, const Points& scanned, Seeds& completed, int count, Shortcuts quick)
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
        const Shortcuts shortcuts;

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
    // Traces.ShortcutsComputeWhatEverySampleAloneComputes and its portable twin pin the results
    // to the plain pass's.
    int ExactPass::passedOver (int j, int limit, bool& failed)
    {
        failed = false;

        if (shortcuts == Shortcuts::none || taken < 2 || lastIndex != j - 1 || secondLastIndex != j - 2)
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

        // Four points at a time while all pass, the checks' form chosen once for the run.
        const auto passingInRow = [&] (auto passing)
        {
            auto count = 0;

            for (; count + block <= limit; count += block)
            {
                const auto index = slot (j + count);

                if (index < 2 || index > bufferSize - block || j + count + block >= n)
                    break;

                if (const auto mask = passing (index); mask != 15)
                {
                    count += __builtin_ctz ((unsigned) ~mask);
                    failed = true;
                    break;
                }
            }

            return count;
        };

#if defined(__SSE2__)
        const auto count = shortcuts == Shortcuts::simd ? passingInRow ([&] (int index)
                                                                        { return checks.passingSse2 (points, index); })
                                                        : passingInRow ([&] (int index)
                                                                        { return checks.passingPortably (points, index); });
#else
        const auto count = passingInRow ([&] (int index)
                                         { return checks.passingPortably (points, index); });
#endif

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

const quenrix::ui::TraceColumns& quenrix::ui::TraceStroke::compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width)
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
