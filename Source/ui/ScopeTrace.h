// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The oscilloscope traces: where a stroked polyline through every sample of a capture ring
// would ink, worked out column by column instead of stroking a path of 65536 points.
namespace quenrix::ui
{
    // Draws one ring of ringSize samples (a power of two) as an oscilloscope trace in the
    // given colour: the newest sample, just before writeIndex, at x 300, the oldest of the
    // fillCount written at width - 300, 324 pixels per unit around centreY. In each pixel
    // column it inks the rows a 1.5-pixel mitred stroke of the polyline through every sample
    // inks there, to within a pixel, filled between the extremes, so the cost grows with the
    // samples, not with the stroke's length. Samples are read with relaxed atomic loads, as
    // the audio thread may be writing the ring.
    // On displays of scale 2 or 4, rows that a group of columns inks in full are filled
    // once for the group; shareWholeRows false fills each column alone (the same pixels).
    void drawScopeTrace (juce::Graphics&, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour, bool shareWholeRows = true);
} // namespace quenrix::ui
