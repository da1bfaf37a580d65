// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScopeTrace.h"

#include <memory>

// Draws a ring's trace in one call, keeping no working space afterwards.
void quenrix::ui::drawScopeTrace (juce::Graphics& g, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour colour)
{
    auto trace = std::make_unique<ScopeTrace>();
    trace->compute (ring, ringSize, writeIndex, fillCount, centreY, width);
    // Reads the columns compute left, so it comes second.
    trace->fill (g, colour);
}
