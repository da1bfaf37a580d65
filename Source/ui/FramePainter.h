// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ScopeTrace.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct EditorTestAccess;

namespace quenrix::ui
{
    // One star of the sky: the top-left corner and the size of its disc's bounding square, in
    // window pixels, and its twinkle phase and speed.
    struct Star
    {
        float x, y, size, phase, speed;
    };

    // A capture ring as the audio thread writes it: its samples, where it writes next and how
    // many of its samples are written.
    struct CaptureRing
    {
        const juce::AudioBuffer<float>& samples;
        int size;
        const std::atomic<int>& writeIndex;
        const std::atomic<int>& fillCount;
    };

    // Paints the window under its title: the black ground, the cockpit picture, the stars and
    // the two screens' captions (the sky) and, on a frame with new signal, the screens' centre
    // lines and the traces of the two capture rings, each pixel for pixel as drawing them through
    // the context in that order gives, at any display scale. The work is done at the display's own
    // resolution. At display scales from 1 to 4 the picture is composed onto the ground once and
    // each frame copies it. Where the context hands out the frame's own pixels (JUCE's software
    // renderer, at scale 1 and above), the screens are painted in bands of rows that stay in the
    // processor's cache: the backdrop copied a row at a time, the traces blended straight into the
    // pixels, and the rows that only repeat the row above copied from it. Through another context,
    // or a clip that cuts the screens, the screens are composed in an image of their own and copied
    // in; below unit scale, and above scale 4 where the frame's pixels are not at hand, everything
    // is drawn through the context. The painter keeps the composed images and the traces' working
    // space between frames, and reads the window's size, the picture and the stars it is given on
    // every frame. Message thread only.
    class FramePainter
    {
    public:
        FramePainter (const juce::Component& window, const juce::Image& picture, const std::vector<Star>& stars);

        // The sky alone.
        void paintSky (juce::Graphics&);

        // The sky and the screens with the traces of the two rings (before and after processing).
        void paintSkyAndScreens (juce::Graphics&, const CaptureRing& before, const CaptureRing& after);

        // Where the two screens draw their traces and centre lines.
        juce::Rectangle<int> getScreensArea() const;

        // Where the caption of a screen (0 before processing, 1 after) is written.
        static juce::Rectangle<float> getCaptionBox (int screen);

    private:
        friend struct ::EditorTestAccess;

        // The ground and the picture: copied from the composed picture at display scales 1 to 4
        // (composing it first where it is not composed for this display), otherwise drawn.
        void paintBackdrop (juce::Graphics&);

        // The stars and the two captions, those outside the context's clip passed over.
        void paintStarsAndCaptions (juce::Graphics&);

        // Takes the window's area, the picture's place in it and the display's scale; composes
        // the ground and the picture at the display's resolution into composedBackground.
        void composeBackdrop (juce::Rectangle<int> area, juce::Rectangle<int> place, float scale);

        // Takes the display's scale; gives, by row of composedBackground, whether it repeats the
        // row above between the screens' sides (composedRepeats, over repeatedColumns).
        void findRepeatedRows (float scale);

        // Writes what paintBackdrop paints into rows [firstRow, endRow) of a band of display
        // pixels whose top-left pixel lies at origin, straight from the composed picture; false
        // (and nothing written) where the picture is not composed for this frame's display or does
        // not cover them. Rows flagged in skipped are left as they are.
        bool copyBackdrop (const juce::Image::BitmapData& pixels, juce::Point<int> origin, int firstRow, int endRow, float scale, const std::uint8_t* skipped);

        // The first display row the composed picture's pixels are copied from (above it, the
        // ground).
        int composedPictureRow() const;

        // Works out both traces (into traces) from the rings, each ring's indices loaded once.
        void computeTraces (const CaptureRing& before, const CaptureRing& after);

        // Takes the display's scale; composes the screens' box, sky and traces, into screensImage
        // and copies it into the frame, the rest of the sky painted through the context.
        void paintScreensComposedApart (juce::Graphics&, float scale);
        void composeScreens (float scale);

        // The centre lines and the computed traces, clipped to the screens: the traces blended
        // into pixels, the screens' display pixels from origin on, or without them filled through
        // the context.
        void drawScreens (juce::Graphics&, const juce::Image::BitmapData* pixels, juce::Point<int> origin, float scale);

        // The centre line of a screen (0 before processing, 1 after), through the context.
        void drawCentreLine (juce::Graphics&, int screen);

        // The sky and the screens, a band of rows at a time, the computed traces blended into the
        // screens' display pixels (from origin on) in place.
        void paintSkyAndScreensInBands (juce::Graphics&, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale);

        // Takes the window rows [top, bottom) of one band; paints its sky and blends both traces'
        // rows into it. sidesWhole: the screens' sides lie on the pixels' own first and last
        // columns, and findInkedRows has flagged the rows with ink.
        void paintBand (juce::Graphics&, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale, int top, int bottom, bool sidesWhole);

        // Takes a band's rows [firstRow, endRow) of the screens' pixels (from origin on, width
        // wide); flags in skippedRows those a frame copies from the row above and gives them, or
        // nothing where the screens' pixels reach beyond the columns of composedRepeats.
        const std::uint8_t* findSkippedRows (juce::Point<int> origin, int width, int firstRow, int endRow);

        // The rows between which paintSkyAndScreensInBands paints its bands, none if it cannot.
        std::vector<int> findBandCuts (float scale, int screensPixelWidth) const;

        // Flags the rows of the screens' display pixels (from origin on, width wide) on which a
        // star, a caption or a centre line may leave ink.
        void findInkedRows (juce::Point<int> origin, int width, int rows, float scale);

        // The screens with the captions that reach into them and any star across its edge: what
        // composeScreens composes.
        juce::Rectangle<int> getScreensBox() const;

        const juce::Component& window;
        const juce::Image& picture;
        const std::vector<Star>& stars;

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

        // By row of the screens' display pixels: where a star, a caption or a centre line may
        // leave ink, and which rows a frame copies from the row above instead of painting them.
        std::vector<std::uint8_t> inkedRows, skippedRows;

        // The screens and what lies under them, composed at the display's resolution for each
        // frame that shows traces through another context, and the working space of the two
        // traces (before and after).
        juce::Image screensImage;
        ScopeTrace traces[2];
    };
} // namespace quenrix::ui
