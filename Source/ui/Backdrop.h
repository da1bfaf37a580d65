// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

// The window's backdrop: the black ground and the cockpit picture scaled to its place at the
// window's foot, each pixel as drawing them through the context gives. At display scales from 1
// to 4 the picture is composed onto the ground once, at the display's resolution, and each frame
// copies it, through the context or, a row at a time, straight into the frame's pixels; the rows
// that repeat the row above between the screens' sides are noted, so that a frame may copy them
// from the row above instead. Below and above those scales the backdrop is drawn through the
// context. Reads the window's size and the picture on every frame. Message thread only.
namespace quenrix::ui
{
    class Backdrop
    {
    public:
        Backdrop (const juce::Component& window, const juce::Image& picture);

        // The ground and the picture through the context: copied from the composed picture at
        // display scales 1 to 4 (composing it first, noting its repeating rows between the sides
        // of screens, where it is not composed for this display), otherwise drawn.
        void paint (juce::Graphics&, juce::Rectangle<int> screens);

        // Writes what paint paints into rows [firstRow, endRow) of a band of display pixels whose
        // top-left pixel lies at origin, straight from the composed picture; false (and nothing
        // written) where the picture is not composed for this frame's display or does not cover
        // them. Rows flagged in skipped are left as they are.
        bool copyRows (const juce::Image::BitmapData& pixels, juce::Point<int> origin, int firstRow, int endRow, float scale, const std::uint8_t* skipped) const;

        // Whether the display columns given lie between the screens' sides the repeating rows
        // were noted over, and whether a display row repeats the row above there.
        bool notesRepeatsOver (juce::Range<int> columns) const { return repeatedColumns.contains (columns); }
        bool repeatsRowAbove (int displayRow) const { return displayRow >= 0 && (size_t) displayRow < composedRepeats.size() && composedRepeats[(size_t) displayRow] != 0; }

    private:
        // Takes the window's area, the picture's place in it, the display's scale and the
        // screens; composes the ground and the picture at the display's resolution into
        // composedBackground and notes its repeating rows.
        void compose (juce::Rectangle<int> area, juce::Rectangle<int> place, float scale, juce::Rectangle<int> screens);
        void findRepeatedRows (float scale, juce::Rectangle<int> screens);

        // The first display row the composed picture's pixels are copied from (above it, the
        // ground).
        int composedPictureRow() const;

        const juce::Component& window;
        const juce::Image& picture;

        // The picture composed onto the black ground once, at the display's resolution, so that a
        // frame copies opaque pixels: scaling and blending the whole picture costs more than the
        // rest of the frame together.
        juce::Image composedBackground, composedFrom;
        juce::Rectangle<int> composedArea;
        float composedScale = 0.0f;
        int composedTop = 0; // the top of the picture's rows (above them lies bare ground)

        // By display row, whether the composed picture's row equals the row above between the
        // screens' sides (the display columns in repeatedColumns).
        std::vector<std::uint8_t> composedRepeats;
        juce::Range<int> repeatedColumns;
    };
} // namespace quenrix::ui
