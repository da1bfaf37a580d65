// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The frame painted a band of rows at a time, where the frame's own pixels are at hand: at the
// larger display scales the screens are several megabytes, and painting the sky over all of
// them, then blending each trace over all of them in turn, cost more in memory traffic than in
// arithmetic. Each band of rows, about a quarter of a megabyte, has its sky painted and both
// traces blended over it while it is still in the processor's cache: under the screens the
// backdrop is copied a row at a time, and the rows that only repeat the row above are copied
// from it. ScreenBands cuts the bands, finds the rows it may copy and paints the bands through
// the FramePainter it is given; it keeps its row flags between frames. Message thread only.
namespace quenrix::ui
{
    class FramePainter;

    class ScreenBands
    {
    public:
        // The sky and the screens of frame, a band of rows at a time, the computed traces
        // blended into the screens' display pixels (from origin on) in place.
        void paint (FramePainter& frame, juce::Graphics&, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale);

    private:
        // Takes the window rows [top, bottom) of one band; paints its sky and blends both traces'
        // rows into it. sidesWhole: the screens' sides lie on the pixels' own first and last
        // columns, and findInkedRows has flagged the rows with ink.
        void paintBand (FramePainter& frame, juce::Graphics&, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale, int top, int bottom, bool sidesWhole);

        // Takes a band's rows [firstRow, endRow) of the screens' pixels (from origin on, width
        // wide); flags in skippedRows those a frame copies from the row above and gives them, or
        // nothing where the screens' pixels reach beyond the columns the backdrop notes repeats
        // over.
        const std::uint8_t* findSkippedRows (const FramePainter& frame, juce::Point<int> origin, int width, int firstRow, int endRow);

        // The rows between which paint paints its bands, none if it cannot.
        static std::vector<int> findBandCuts (const FramePainter& frame, float scale, int screensPixelWidth);

        // Flags the rows of the screens' display pixels (from origin on, width wide) on which a
        // star, a caption or a centre line may leave ink.
        void findInkedRows (const FramePainter& frame, juce::Point<int> origin, int width, int rows, float scale);

        // By row of the screens' display pixels: where a star, a caption or a centre line may
        // leave ink, and which rows a frame copies from the row above instead of painting them.
        std::vector<std::uint8_t> inkedRows, skippedRows;
    };
} // namespace quenrix::ui
