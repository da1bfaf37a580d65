// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginEditor.h"

#include <array>
#include <vector>

// The editor's private parts, as its friend, for the tests and the benchmarks.
struct EditorTestAccess
{
    using E = QuenrixAudioProcessorEditor;
    // The temporary array holds pointers, so the returned reference is to the editor's own slider;
    // i must be 0 to 2.
    static juce::Slider& slider (E& e, int i) { return *std::array { &e.attackSlider, &e.sustainSlider, &e.mixSlider }[(size_t) i]; }
    static juce::Label& caption (E& e, int i) { return *std::array { &e.attackLabel, &e.sustainLabel, &e.mixLabel }[(size_t) i]; }
    static juce::TextButton& mid (E& e) { return e.midButton; }
    static juce::TextButton& side (E& e) { return e.sideButton; }
    static juce::Label& lamp (E& e) { return e.modeIndicator; }
    // Writable, so a test can park stars at x 5000, outside the 1000-pixel window.
    static std::vector<E::Star>& stars (E& e) { return e.stars; }
    static juce::Image& background (E& e) { return e.backgroundImage; }
    static juce::Typeface::Ptr typeface (E& e) { return e.digitalTypeface; }
    // Runs one timer step synchronously, with no message loop.
    static void tick (E& e) { e.timerCallback(); }
    static void paintSky (E& e, juce::Graphics& g) { e.framePainter.paintSky (g); }
    static void paintTitle (E& e, juce::Graphics& g) { e.paintTitle (g); }
    // A test empties this before painting; if valid afterwards, that paint composed the screens
    // apart.
    static juce::Image& screensImage (E& e) { return e.framePainter.screensImage; }
};
