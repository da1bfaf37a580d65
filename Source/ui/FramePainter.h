// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Backdrop.h"
#include "ScopeTrace.h"
#include "ScreenBands.h"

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

        // Where the caption of a screen (0 before processing, 1 after) is written, the row its
        // centre line lies on, and the colour of its trace.
        static juce::Rectangle<float> getCaptionBox (int screen);
        static float getScreenCentre (int screen);
        static juce::Colour getTraceColour (int screen);

    private:
        friend struct ::EditorTestAccess;
        friend class ScreenBands;

        // The stars and the two captions, those outside the context's clip passed over.
        void paintStarsAndCaptions (juce::Graphics&);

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

        // The screens with the captions that reach into them and any star across its edge: what
        // composeScreens composes.
        juce::Rectangle<int> getScreensBox() const;

        const juce::Component& window;
        const juce::Image& picture;
        const std::vector<Star>& stars;

        // The ground and the picture, and the band path's row flags.
        Backdrop backdrop;
        ScreenBands bands;

        // The screens and what lies under them, composed at the display's resolution for each
        // frame that shows traces through another context, and the working space of the two
        // traces (before and after).
        juce::Image screensImage;
        ScopeTrace traces[2];
    };
} // namespace quenrix::ui
