// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "TraceStroke.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>
#include <vector>

// Draws a trace's columns (see TraceStroke) as pixels. fill draws each column as the renderer's
// rectangles, one in full and two faint; blend gives the same pixels straight into an ARGB
// bitmap of the display, at any display scale, for a fraction of the cost: it turns the
// rectangles into runs of rows with one source colour in each display column, then blends each
// row of the bitmap once for all columns (twice where two columns share a display column at
// fractional scales, one source after another where more overlap), eight pixels at a time (see
// BlendPixels). Rows with the sources of the row above over pixels it has already seen are given
// the pixels it blended them to. The blend can run in steps of rows, so that another trace's
// rows can be blended between them while the rows are still in the cache.
namespace quenrix::ui
{
    class TraceBlend
    {
    public:
        // Fills each column through the context: a rectangle one pixel wide in full and, out to
        // the stroke's reach above and below it, faintly (the colour at 0.4 of its alpha).
        static void fill (juce::Graphics&, const TraceColumns&, juce::Colour);

        // Blends the pixels fill gives, through a context scaled by the display's scale (at least
        // 1) and clipped to the bitmap, straight into an ARGB bitmap of the display's pixels
        // whose top-left pixel is at origin on the display.
        void blend (const TraceColumns&, const juce::Image::BitmapData&, juce::Point<int> origin, float scale, juce::Colour);

        // blend in steps: begin works out the sources, then each call of blendRowsBelow blends
        // the rows from where the last one ended to endRow, in the bitmap begin was given,
        // leaving as they are the rows whose flag in skipped is set (rows that repeat the row
        // above, over the same pixels as it).
        void begin (const TraceColumns&, const juce::Image::BitmapData&, juce::Point<int> origin, float scale, juce::Colour);
        void blendRowsBelow (const juce::Image::BitmapData&, int endRow, const std::uint8_t* skipped = nullptr);

        // After begin: whether a row blends the same sources as the row above, so that over the
        // same pixels it gives the same pixels.
        bool repeatsRowAbove (int row) const { return row > 0 && row < (int) repeats.size() && repeats[(size_t) row] != 0; }

    private:
        // Where a rectangle of the renderer's fills a span of one display column with a source.
        struct Run
        {
            int column, firstRow, endRow;
            std::uint32_t source;
        };

        // From a row of the bitmap on, a column blends this source (none if zero) in one of the
        // two row passes.
        struct Change
        {
            int row, column, pass;
            std::uint32_t source;
        };

        // Rows of a column where more than two sources are blended, one after another.
        struct Overlap
        {
            int column, firstRow, endRow, count;
            std::uint32_t sources[6];
        };

        // How a column's rectangle lands on the bitmap: its scale and where the bitmap lies.
        struct Placement
        {
            float scale;
            bool unitScale;
            juce::Point<int> origin;
        };

        // The stages of begin, in order.
        void collectRuns (const TraceColumns&, const Placement&, juce::Colour);
        void addRectangleRuns (float x, float rowTop, float rowBottom, std::uint32_t source, const Placement&);
        void addArea (int left, int right, int firstRow, int endRow, std::uint32_t source);
        void splitRunsIntoPasses();
        void orderByRow();
        void markRepeatingRows();

        // The steps of one row of blendRowsBelow, in order.
        bool applyChanges (int row);
        void blendPasses (std::uint32_t* line, bool changed);
        void blendOverlaps (std::uint32_t* line, int row);

        // The bitmap begin was given.
        int rows = 0, width = 0;

        // Working space, kept between frames.
        std::vector<Run> runs, runsByColumn;
        std::vector<int> runsPerColumn, changesPerRow, cuts;
        std::vector<Change> changes, changesByRow;
        std::vector<Overlap> overlaps, overlapsByRow;
        std::vector<int> overlapsPerRow, activeOverlaps;
        std::vector<std::uint32_t> rowSources[2];
        std::vector<std::uint32_t> kept[2]; // pixels a row came with and what they blended to
        bool keptValid = false;
        std::vector<std::uint8_t> repeats; // by row, whether it has the sources of the row above
        int nextRow = std::numeric_limits<int>::max(); // the next row blendRowsBelow blends (none before begin)
        std::vector<int> activeColumns[2], activeAt[2]; // the columns with a source, and where each is listed
    };
} // namespace quenrix::ui
