// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The straightforward trace: every sample of the ring a point of one path, stroked 1.5 pixels
// wide with mitred joints and butt ends. Kept only as the reference that the editor's
// column-extent traces are checked and measured against.
inline void drawFullStrokeTrace (juce::Graphics& g, const float* ring, int writeIndex, int fillCount, float centreY, int width)
{
    if (fillCount <= 0)
        return;

    const auto n = juce::jmin (fillCount, 65536);
    const auto d = (float) (n - 1);
    const auto wd = (float) (width - 600);
    juce::Path path;
    auto q = writeIndex + 65535;

    for (int i = 0; i < n; ++i, --q)
    {
        const auto s = ring[q % 65536];
        const auto x = ((float) i / d) * wd + 300.0f;
        const auto y = (s * -360.0f) * 0.9f + centreY;

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
