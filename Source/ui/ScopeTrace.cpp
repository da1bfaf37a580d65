// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScopeTrace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

void quenrix::ui::drawScopeTrace (juce::Graphics& g, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour colour, bool shareWholeRows)
{
    if (fillCount < 2)
        return;

    constexpr int maxColumns = 1024;
    constexpr int stripsPerPixel = 4;
    const auto n = juce::jmin (fillCount, ringSize);
    const auto d = (float) (n - 1);
    const auto wd = (float) (width - 600);
    const auto columns = juce::jmin (maxColumns, width - 600);
    const auto strips = stripsPerPixel * columns + stripsPerPixel;
    const auto halfWidth = 0.75f;

    if (columns <= 0)
        return;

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
    float reachTop[maxColumns], reachBottom[maxColumns], safeTop[maxColumns], safeBottom[maxColumns];
    std::fill (reachTop, reachTop + columns, std::numeric_limits<float>::max());
    std::fill (reachBottom, reachBottom + columns, std::numeric_limits<float>::lowest());
    std::fill (safeTop, safeTop + columns, std::numeric_limits<float>::max());
    std::fill (safeBottom, safeBottom + columns, std::numeric_limits<float>::lowest());

    // The column x lies in, counted from x 300; offset by 1024 columns so that truncation rounds
    // down left of x 300 too.
    auto columnAt = [] (float x)
    { return (int) (x + 724.0f) - 1024; };

    auto reachAlong = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        constexpr auto sliver = 3.5f / 256.0f;

        if (from.x > to.x)
            std::swap (from, to);

        const auto first = juce::jmax (0, 1024 - (int) (1325.0f - sliver - from.x)); // rounded up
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
    // reaches has its extents and its neighbours' complete.
    constexpr int lag = 512, bufferSize = 1024;
    juce::Point<float> points[bufferSize];
    int pointColumns[bufferSize];
    auto q = writeIndex + ringSize - 1;
    auto previousStrip = 0;

    // The strip the scan is in keeps its extents in registers until the scan leaves it.
    auto stripTop = std::numeric_limits<float>::max(), stripBottom = std::numeric_limits<float>::lowest();

    for (int i = 0; i < n + lag; ++i)
    {
        if (i < n)
        {
            const auto s = std::atomic_ref<float> (const_cast<float&> (ring[q & (ringSize - 1)])).load (std::memory_order_relaxed);
            --q;
            const auto x = ((float) i / d) * wd + 300.0f;
            const auto y = (s * -360.0f) * 0.9f + centreY;
            const auto strip = (int) ((x - 300.0f) * (float) stripsPerPixel);

            if (strip == previousStrip)
            {
                stripTop = juce::jmin (stripTop, y);
                stripBottom = juce::jmax (stripBottom, y);
            }
            else
            {
                include (previousStrip, stripTop);
                include (previousStrip, stripBottom);
                const auto previous = points[(i - 1) & (bufferSize - 1)];

                for (auto edge = previousStrip + 1; edge <= strip; ++edge)
                {
                    const auto edgeX = 300.0f + (float) edge / (float) stripsPerPixel;
                    const auto yAtEdge = previous.y + (y - previous.y) * ((edgeX - previous.x) / (x - previous.x));
                    include (edge - 1, yAtEdge);
                    include (edge, yAtEdge);
                }

                stripTop = stripBottom = y;
                previousStrip = strip;

                // A strip's extents are complete once the scan has left it.
                seedColumnsBelow ((strip - stripsPerPixel - 1) / stripsPerPixel + 1);
            }

            points[i & (bufferSize - 1)] = { x, y };
            pointColumns[i & (bufferSize - 1)] = juce::jmin (columns - 1, strip / stripsPerPixel);
        }
        else if (i == n)
        {
            include (previousStrip, stripTop);
            include (previousStrip, stripBottom);
            seedColumnsBelow (columns);
        }

        if (const auto j = i - lag; j >= 0)
        {
            const auto p = points[j & (bufferSize - 1)];
            const auto column = pointColumns[j & (bufferSize - 1)];
            const auto delta = p - last;

            if (j == 0 || j == n - 1 || delta.getDistanceSquaredFromOrigin() > 0.0001f)
                take (p, column);
        }
    }

    // A line within a quarter pixel of a column's edge still covers most of the column beside
    // it, so each column is inked in full over what the polyline does from a quarter pixel
    // before it to a quarter pixel after it, widened by the half width above and below but
    // never beyond the stroke's reach. From there out to the stroke's reach, where the stroke
    // covers only part of the column, it is inked faintly.
    const auto faint = colour.withMultipliedAlpha (0.4f);
    float mainTop[maxColumns], mainBottom[maxColumns];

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
    }

    // Each column is its own rectangle, which the renderer fills row by row: on a display of
    // scale 2 a column is 8 bytes of each of a thousand rows, and the fill waits on
    // memory (at scale 1 the rows stay in cache and the extra calls cost more than they save).
    // So there the whole rows that all of a group of columns ink in full (one cache line of
    // pixels at scale 2) are filled once for the group, and each column only its own ends.
    // Split at whole rows of whole device pixels, the pixels are the same: the trace test
    // Traces.SharedRowsDrawTheSamePixels pins them.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Scaling by 2 or 4 is exact in floating point: the renderer's edges stay where they were.
    const auto wholeScale = shareWholeRows && (juce::exactlyEqual (scale, 2.0f) || juce::exactlyEqual (scale, 4.0f));
    constexpr int group = 8;

    for (int first = 0; first < columns; first += group)
    {
        const auto end = juce::jmin (first + group, columns);
        auto sharedTop = std::numeric_limits<float>::lowest(), sharedBottom = std::numeric_limits<float>::max();

        for (int column = first; column < end; ++column)
        {
            const auto inks = reachTop[column] <= reachBottom[column] && mainTop[column] < mainBottom[column];
            sharedTop = inks ? juce::jmax (sharedTop, mainTop[column]) : std::numeric_limits<float>::max();
            sharedBottom = inks ? juce::jmin (sharedBottom, mainBottom[column]) : std::numeric_limits<float>::lowest();
        }

        // A whole row in from each end, so that every column keeps its own partial rows.
        sharedTop = std::ceil (sharedTop) + 1.0f;
        sharedBottom = std::floor (sharedBottom) - 1.0f;
        auto shared = wholeScale && end - first > 1 && sharedTop < sharedBottom;

        // A rectangle's bottom is its top plus its height, rounded: each column's ends must land
        // exactly where its whole rectangle's would, or a partial row changes by a level.
        for (int column = first; shared && column < end; ++column)
        {
            const auto whole = juce::Rectangle<float>::leftTopRightBottom (0.0f, mainTop[column], 1.0f, mainBottom[column]);
            shared = juce::exactlyEqual (mainTop[column] + (sharedTop - mainTop[column]), sharedTop)
                     && juce::exactlyEqual (sharedBottom + (whole.getBottom() - sharedBottom), whole.getBottom());
        }

        if (shared)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom ((float) (first + 300), sharedTop, (float) (end + 300), sharedBottom));
        }

        for (int column = first; column < end; ++column)
        {
            if (reachTop[column] > reachBottom[column])
                continue;

            const auto x = (float) (column + 300);
            const auto columnTop = mainTop[column], columnBottom = mainBottom[column];

            if (columnTop < columnBottom)
            {
                g.setColour (colour);

                if (shared)
                {
                    const auto bottomEdge = juce::Rectangle<float>::leftTopRightBottom (x, columnTop, x + 1.0f, columnBottom).getBottom();
                    g.fillRect (juce::Rectangle<float> (x, columnTop, 1.0f, sharedTop - columnTop));
                    g.fillRect (juce::Rectangle<float> (x, sharedBottom, 1.0f, bottomEdge - sharedBottom));
                }
                else
                {
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, columnTop, x + 1.0f, columnBottom));
                }

                g.setColour (faint);
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, reachTop[column], x + 1.0f, columnTop));
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, columnBottom, x + 1.0f, reachBottom[column]));
            }
            else
            {
                g.setColour (faint);
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x, reachTop[column], x + 1.0f, reachBottom[column]));
            }
        }
    }
}
