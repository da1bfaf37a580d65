// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What an oscilloscope trace inks, column by column. The trace is the polyline through every
// sample of a capture ring, stroked 1.5 pixels wide with mitred joints, as the renderer would
// stroke it; instead of stroking 65536 points, TraceStroke works out for each pixel column the
// rows the stroke inks there in full and, out to where it still reaches, faintly. It scans the
// samples once for the polyline's extent in each quarter pixel of x, and follows the stroke's
// outline exactly only where it may stick out of what the scan found (steep segments, turns
// back), so the cost grows with the samples, not with the stroke's length. Both passes take
// four samples at once where they can, in vectors of four lanes, and work out what they work
// out one at a time. TraceBlend turns the columns into pixels.
namespace quenrix::ui
{
    // A trace's ink from x 300 on, one pixel column each: in full from mainTop to mainBottom,
    // faintly from reachTop to mainTop and from mainBottom to reachBottom (y grows downwards). A
    // column whose reachTop is greater than its reachBottom is blank; every value lies within
    // 2^20 pixels of the screen.
    struct TraceColumns
    {
        static constexpr int maxColumns = 1024;

        int count = 0;
        float reachTop[maxColumns], reachBottom[maxColumns], mainTop[maxColumns], mainBottom[maxColumns];
    };

    class TraceStroke
    {
    public:
        // Takes one ring of ringSize samples (a power of two), the newest just before writeIndex,
        // fillCount of them written, and gives the columns of its trace at width - 600 pixels
        // wide: the newest sample at x 300, the oldest at width - 300, 324 pixels per unit
        // around centreY, positive values up. The columns hold the rows a 1.5-pixel mitred
        // stroke of the polyline through every sample inks there, to within a pixel, filled
        // between the extremes. Samples are read with relaxed atomic loads, as the audio thread
        // may be writing the ring.
        const TraceColumns& compute (const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width);

        // What the last compute gave.
        const TraceColumns& columns() const { return result; }

    private:
        friend struct ScopeTraceTestAccess;

        // Whether compute takes its shortcuts (several samples at once) or takes every sample
        // alone; the results are the same.
        bool shortcuts = true;

        TraceColumns result;
    };
} // namespace quenrix::ui
