// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "TraceStroke.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// The geometry TraceStroke's two passes share: the polyline's extents in each quarter-pixel strip
// of x (StripExtents), which the scan gives, and the stroke's reach in each pixel column
// (StrokeReach), which the exact pass widens where the stroke's outline sticks out of them.
namespace quenrix::ui::stroke
{
    using Point = juce::Point<float>;

    constexpr int maxColumns = TraceColumns::maxColumns;
    constexpr int stripsPerPixel = 4;
    constexpr auto halfWidth = 0.75f;
    constexpr auto highest = std::numeric_limits<float>::max(), lowest = std::numeric_limits<float>::lowest();

    // The whole part of v, held within 2^24 either way: a stroke's corner from samples beyond any
    // scale (infinities, or not a number, which goes to the low end) lies far off the screen,
    // where every column index is clamped anyway, and the conversion stays defined.
    inline int wholePart (float v) { return v > 16777216.0f ? 16777216 : (v > -16777216.0f ? (int) v : -16777216); }

    // The column x lies in, counted from x 300; offset by 1024 columns so that truncation rounds
    // down left of x 300 too.
    inline int columnAt (float x) { return wholePart (x + 724.0f) - 1024; }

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
} // namespace quenrix::ui::stroke
