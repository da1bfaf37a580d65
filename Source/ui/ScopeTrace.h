// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>
#include <vector>

// The oscilloscope traces: where a stroked polyline through every sample of a capture ring
// would ink, worked out column by column instead of stroking a path of 65536 points.
namespace quenrix::ui
{
    class ScopeTrace
    {
    public:
        static constexpr int maxColumns = 1024;

        // Works out the trace of one ring of ringSize samples (a power of two): the newest
        // sample, just before writeIndex, at x 300, the oldest of the fillCount written at
        // width - 300, 324 pixels per unit around centreY. In each pixel column it inks the rows
        // a 1.5-pixel mitred stroke of the polyline through every sample inks there, to within a
        // pixel, filled between the extremes, so the cost grows with the samples, not with the
        // stroke's length. Samples are read with relaxed atomic loads, as the audio thread may
        // be writing the ring.
        void compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width);

        // Fills each column through the context: a rectangle one pixel wide in full and, out to
        // the stroke's reach above and below it, faintly.
        void fill (juce::Graphics&, juce::Colour) const;

        // Blends the pixels fill gives, through a context scaled by the display's scale and
        // clipped to the bitmap, straight into an ARGB bitmap of the display's pixels whose
        // top-left pixel is at origin on the display.
        void blend (const juce::Image::BitmapData&, juce::Point<int> origin, float scale, juce::Colour);

        // blend in steps, so that another trace's rows can be blended between them while the
        // rows are still in the cache: beginBlend works out the sources, then each call of
        // blendRowsBelow blends the rows from where the last one ended to endRow, in the bitmap
        // beginBlend was given, leaving as they are the rows whose flag in skipped is set.
        void beginBlend (const juce::Image::BitmapData&, juce::Point<int> origin, float scale, juce::Colour);
        void blendRowsBelow (const juce::Image::BitmapData&, int endRow, const std::uint8_t* skipped = nullptr);

        // After beginBlend: whether a row blends the same sources as the row above, so that over
        // the same pixels it gives the same pixels.
        bool repeatsRowAbove (int row) const { return row > 0 && row < (int) repeats.size() && repeats[(size_t) row] != 0; }

    private:
        friend struct ScopeTraceTestAccess;

        // Whether compute takes its shortcuts (several samples at once) or every sample alone;
        // the results are the same.
        bool shortcuts = true;

        // From x 300, each column's rows inked in full and, out to its reach, faintly.
        int columns = 0;
        float reachTop[maxColumns], reachBottom[maxColumns], mainTop[maxColumns], mainBottom[maxColumns];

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

        // Working space of blend, kept between frames.
        std::vector<Run> runs, runsByColumn;
        std::vector<int> runsPerColumn, changesPerRow, cuts;
        std::vector<Change> changes, changesByRow;
        std::vector<Overlap> overlaps, overlapsByRow;
        std::vector<int> overlapsPerRow, activeOverlaps;
        std::vector<std::uint32_t> rowSources[2];
        std::vector<std::uint32_t> kept[2]; // pixels a row came with and what they blended to
        bool keptValid = false;
        std::vector<std::uint8_t> repeats; // by row, whether it has the sources of the row above
        int nextRow = std::numeric_limits<int>::max(); // the next row blendRowsBelow blends (none before beginBlend)
        std::vector<int> activeColumns[2], activeAt[2]; // the columns with a source, and where each is listed
    };

    // Works a trace out and fills it through the context.
    void drawScopeTrace (juce::Graphics&, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour);
} // namespace quenrix::ui
