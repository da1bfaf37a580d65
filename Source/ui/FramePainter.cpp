// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FramePainter.h"
#include "DirectPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenrix::ui
{
    namespace
    {
        // Where the screens' captions are written.
        const juce::Rectangle<float> beforeCaptionBox (180.0f, 190.0f, 200.0f, 20.0f), afterCaptionBox (180.0f, 290.0f, 200.0f, 20.0f);

        // The two screens, before and after processing: where each one's centre line lies, and
        // the colour of its trace.
        constexpr float screenCentres[] = { 200.0f, 300.0f };

    } // namespace

    FramePainter::FramePainter (const juce::Component& w, const juce::Image& p, const std::vector<Star>& s)
        : window (w)
        , picture (p)
        , stars (s)
        , backdrop (w, p)
    {
    }

    juce::Rectangle<int> FramePainter::getScreensArea() const
    {
        return { 300, 20, window.getWidth() - 600, 510 };
    }

    juce::Rectangle<float> FramePainter::getCaptionBox (int screen)
    {
        return screen == 0 ? beforeCaptionBox : afterCaptionBox;
    }

    float FramePainter::getScreenCentre (int screen) { return screenCentres[screen]; }

    juce::Colour FramePainter::getTraceColour (int screen)
    {
        return (screen == 0 ? juce::Colours::green : juce::Colours::cyan).withAlpha ((juce::uint8) 0xcc);
    }

    juce::Rectangle<int> FramePainter::getScreensBox() const
    {
        auto box = getScreensArea().getUnion (beforeCaptionBox.getSmallestIntegerContainer()).getUnion (afterCaptionBox.getSmallestIntegerContainer());

        // Grown until no star lies across its edge: the renderer draws a shape cut by the side of
        // a clip up to a level apart where it is cut, and the box is painted apart from the rest.
        for (auto grown = true; grown;)
        {
            grown = false;

            for (const auto& star : stars)
            {
                const auto starBox = juce::Rectangle<float> (star.x, star.y, star.size, star.size).getSmallestIntegerContainer();

                if (box.intersects (starBox) && ! box.contains (starBox))
                {
                    box = box.getUnion (starBox);
                    grown = true;
                }
            }
        }

        return box;
    }

    //==============================================================================
    void FramePainter::paintSky (juce::Graphics& g)
    {
        backdrop.paint (g, getScreensArea());
        paintStarsAndCaptions (g);
    }

    void FramePainter::paintSkyAndScreens (juce::Graphics& g, const CaptureRing& before, const CaptureRing& after)
    {
        // Only a paint that reaches the screens works the traces out.
        if (! g.clipRegionIntersects (getScreensArea()))
        {
            paintSky (g);
            return;
        }

        computeTraces (before, after);
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        // Below unit scale columns crowd into a display pixel: everything is drawn in place.
        if (auto direct = scale >= 1.0f ? findDirectPixels (g, getScreensArea(), scale) : std::nullopt)
        {
            // The frame's own pixels are at hand (JUCE's software renderer, as every window on
            // Linux paints through): everything is drawn in place and the traces are blended
            // straight into them, which spares composing the screens and copying them in.
            const juce::Image::BitmapData pixels (direct->image, direct->area.getX(), direct->area.getY(), direct->area.getWidth(), direct->area.getHeight(), juce::Image::BitmapData::readWrite);
            bands.paint (*this, g, pixels, direct->origin, scale);
        }
        else if (scale >= 1.0f && scale <= 4.0f)
        {
            // Through another context, or a clip that cuts the screens, on the displays the
            // picture is composed for.
            paintScreensComposedApart (g, scale);
        }
        else
        {
            paintSky (g);
            juce::Graphics::ScopedSaveState saved (g);
            drawScreens (g, nullptr, {}, scale);
        }
    }

    void FramePainter::computeTraces (const CaptureRing& before, const CaptureRing& after)
    {
        traces[0].compute (before.samples.getReadPointer (0), before.size, before.writeIndex.load(), before.fillCount.load(), screenCentres[0], window.getWidth());
        traces[1].compute (after.samples.getReadPointer (0), after.size, after.writeIndex.load(), after.fillCount.load(), screenCentres[1], window.getWidth());
    }

    //==============================================================================
    //==============================================================================
    void FramePainter::paintStarsAndCaptions (juce::Graphics& g)
    {
        // A frame whose screens are composed apart paints the sky in two parts, the screens' box
        // and the rest, each clipped to its part: a star wholly outside the clip is passed over,
        // as its path would leave no pixel there (the renderer passes over text outside the clip
        // itself). The frame painted in bands asks this for each band, so the clip's bounds sort
        // out first, in a few comparisons, the stars nowhere near it.
        const auto bounds = g.getClipBounds().toFloat();

        for (const auto& star : stars)
        {
            if (! (star.y < bounds.getBottom() && star.y + star.size > bounds.getY() && star.x < bounds.getRight() && star.x + star.size > bounds.getX()))
                continue;

            if (! g.clipRegionIntersects (juce::Rectangle<float> (star.x, star.y, star.size, star.size).getSmallestIntegerContainer()))
                continue;

            const auto alpha = (std::sin (star.phase) * 0.3f + 0.7f) * 0.5f;
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.fillEllipse (star.x, star.y, star.size, star.size);
        }

        // Laying a caption out costs more than the rest of a band of the sky: one outside the
        // clip, which would leave no pixel, is passed over.
        const std::pair<const char*, juce::Rectangle<float>> captions[] = { { "Before Processing", beforeCaptionBox }, { "After Processing", afterCaptionBox } };

        for (int screen = 0; screen < 2; ++screen)
        {
            const auto& [text, box] = captions[screen];

            if (! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
                continue;

            g.setColour (getTraceColour (screen));
            g.setFont (juce::Font (juce::FontOptions ("Consolas", 14.0f, juce::Font::bold)));
            g.drawText (text, box, juce::Justification::left, true);
        }
    }

    void FramePainter::paintScreensComposedApart (juce::Graphics& g, float scale)
    {
        composeScreens (scale);

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion (getScreensBox());
            paintSky (g);
        }

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getScreensBox());
        g.drawImageTransformed (screensImage, juce::AffineTransform::scale (1.0f / scale));
    }

    // The screens with their traces are composed in an image of the display's own pixels and
    // copied into the frame: the traces are blended a row of pixels at a time there, where drawing
    // them through the frame's context costs a rectangle per display column, filled row by row.
    // What lies under them is painted into the image by the same code through the same transform
    // (the image starts at the window's origin: a transform moved by whole pixels still rounds
    // curves differently), so every pixel is that of drawing in place:
    // EditorFixture.ScreensDrawAsInPlace pins it. Only the box is drawn into, and it holds the
    // captions whole: a glyph cut by the edge of a clip comes out up to a level apart where it is
    // cut.
    void FramePainter::composeScreens (float scale)
    {
        const auto toDisplay = juce::AffineTransform::scale (scale);
        const auto box = getScreensBox().transformedBy (toDisplay);

        if (screensImage.getWidth() != box.getRight() || screensImage.getHeight() != box.getBottom())
            screensImage = juce::Image (juce::Image::ARGB, box.getRight(), box.getBottom(), false);

        juce::Graphics g (screensImage);
        g.addTransform (toDisplay);
        g.reduceClipRegion (getScreensBox());
        paintSky (g);

        const auto screens = getScreensArea().transformedBy (toDisplay);
        const juce::Image::BitmapData pixels (screensImage, screens.getX(), screens.getY(), screens.getWidth(), screens.getHeight(), juce::Image::BitmapData::readWrite);
        drawScreens (g, &pixels, screens.getPosition(), scale);
    }

    void FramePainter::drawScreens (juce::Graphics& g, const juce::Image::BitmapData* pixels, juce::Point<int> origin, float scale)
    {
        g.reduceClipRegion (getScreensArea());

        for (int screen = 0; screen < 2; ++screen)
        {
            drawCentreLine (g, screen);

            if (pixels != nullptr)
                traces[screen].blend (*pixels, origin, scale, getTraceColour (screen));
            else
                traces[screen].fill (g, getTraceColour (screen));
        }
    }

    void FramePainter::drawCentreLine (juce::Graphics& g, int screen)
    {
        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));

        if (window.getWidth() - 300 > 300)
            g.drawHorizontalLine ((int) screenCentres[screen], 300.0f, (float) (window.getWidth() - 300));
    }

} // namespace quenrix::ui
