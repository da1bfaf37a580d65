// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "TraceBlend.h"
#include "TraceStroke.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// One oscilloscope trace as the editor draws it: TraceStroke works out what the stroke through
// every sample of a capture ring inks in each pixel column, and TraceBlend draws those columns,
// through a graphics context or straight into the display's pixels. ScopeTrace keeps the two
// together, the columns of the last compute with the blend's working space, so that a frame's
// trace is computed once and then drawn.
namespace quenrix::ui
{
    class ScopeTrace
    {
    public:
        static constexpr int maxColumns = TraceColumns::maxColumns;

        // Works out the trace of one ring; see TraceStroke::compute.
        void compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width) { stroke.compute (ring, ringSize, writeIndex, fillCount, centreY, width); }

        // Fills each column through the context; see TraceBlend::fill.
        void fill (juce::Graphics& g, juce::Colour colour) const { TraceBlend::fill (g, stroke.columns(), colour); }

        // Blends the pixels fill gives straight into an ARGB bitmap of the display's pixels
        // whose top-left pixel is at origin on the display; see TraceBlend::blend.
        void blend (const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour) { blender.blend (stroke.columns(), bitmap, origin, scale, colour); }

        // blend in steps, so that another trace's rows can be blended between them while the
        // rows are still in the cache; see TraceBlend::begin and TraceBlend::blendRowsBelow.
        void beginBlend (const juce::Image::BitmapData& bitmap, juce::Point<int> origin, float scale, juce::Colour colour) { blender.begin (stroke.columns(), bitmap, origin, scale, colour); }
        void blendRowsBelow (const juce::Image::BitmapData& bitmap, int endRow, const std::uint8_t* skipped = nullptr) { blender.blendRowsBelow (bitmap, endRow, skipped); }

        // After beginBlend: whether a row blends the same sources as the row above, so that over
        // the same pixels it gives the same pixels.
        bool repeatsRowAbove (int row) const { return blender.repeatsRowAbove (row); }

    private:
        friend struct ScopeTraceTestAccess;

        TraceStroke stroke;
        TraceBlend blender;
    };
} // namespace quenrix::ui
