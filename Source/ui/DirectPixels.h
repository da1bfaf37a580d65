// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace quenrix::ui
{
    // An area of a frame's own pixels, for drawing that writes them itself (the traces' blend).
    struct DirectPixels
    {
        juce::Image image; // the image the frame is painted into
        juce::Rectangle<int> area; // the area's pixels within it
        juce::Point<int> origin; // where its top-left pixel lies on the display
    };

    // Where an area of the component (clipped to it through the context, as
    // Graphics::reduceClipRegion clips) lies in the ARGB image the context paints into: only for
    // JUCE's software renderer, under a transform that scales by scale and moves by whole pixels,
    // and a clip that holds the whole area. Otherwise, nothing; the caller then draws through the
    // context.
    std::optional<DirectPixels> findDirectPixels (juce::Graphics&, juce::Rectangle<int> area, float scale);
} // namespace quenrix::ui
