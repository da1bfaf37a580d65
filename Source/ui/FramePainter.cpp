// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FramePainter.h"
#include "DirectPixels.h"
#include "LargePages.h"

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

        juce::Colour traceColour (int screen)
        {
            return (screen == 0 ? juce::Colours::green : juce::Colours::cyan).withAlpha ((juce::uint8) 0xcc);
        }

        // The black ground and the picture as a frame used to draw them: filled black, then the
        // picture scaled to its place (at unit scale through a copy scaled once, which gives the
        // same pixels as scaling it there).
        void drawGroundAndPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> place, bool unitScale)
        {
            g.fillAll (juce::Colours::black);

            if (unitScale)
            {
                juce::Image scaled (juce::Image::ARGB, juce::jmax (1, place.getWidth()), juce::jmax (1, place.getHeight()), true);
                juce::Graphics sg (scaled);
                sg.drawImage (picture, 0, 0, place.getWidth(), place.getHeight(), 0, 0, picture.getWidth(), picture.getHeight(), false);
                g.drawImageAt (scaled, place.getX(), place.getY());
            }
            else
            {
                g.drawImage (picture, place.getX(), place.getY(), place.getWidth(), place.getHeight(), 0, 0, picture.getWidth(), picture.getHeight(), false);
            }
        }
    } // namespace

    FramePainter::FramePainter (const juce::Component& w, const juce::Image& p, const std::vector<Star>& s)
        : window (w)
        , picture (p)
        , stars (s)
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
        paintBackdrop (g);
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
            paintSkyAndScreensInBands (g, pixels, direct->origin, scale);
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
    void FramePainter::paintBackdrop (juce::Graphics& g)
    {
        if (! picture.isValid())
        {
            g.fillAll (juce::Colours::black);
            return;
        }

        const auto iw = picture.getWidth(), ih = picture.getHeight();
        const auto w = (int) (iw / 1.5), h = (int) (ih / 1.5);
        const juce::Rectangle<int> place ((window.getWidth() - w) / 2, window.getHeight() - h, w, h);
        const auto area = window.getLocalBounds();
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        if (area.isEmpty() || scale < 1.0f || scale > 4.0f)
        {
            drawGroundAndPicture (g, picture, place, juce::exactlyEqual (scale, 1.0f));
            return;
        }

        // Above the picture lies bare ground: filling it costs less than copying it. Where the two
        // meet inside a device row (at fractional scales), the copy's clip takes the whole row, so
        // the composed pixels cover what the fill drew there.
        const auto ground = area.withBottom (juce::jlimit (area.getY(), area.getBottom(), place.getY()));

        if (composedFrom != picture || composedArea != area || ! juce::exactlyEqual (composedScale, scale))
            composeBackdrop (area, place, scale);

        g.setColour (juce::Colours::black);
        g.fillRect (ground);

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area.withTop (ground.getBottom()));
        g.drawImageTransformed (composedBackground, juce::AffineTransform::scale (1.0f / scale));
    }

    // The window is composed at the display's own resolution, ground included, with the frame's
    // own transform, so its pixels are those of drawing in place; each frame copies it whole pixel
    // for whole pixel. Only the rows a frame copies are composed: the image's rows above them are
    // never written, so their memory is never touched (a third of the image, which at the larger
    // scales the first frame otherwise spent on the system's page faults).
    // EditorFixture.ComposedPictureDrawsAsInPlace pins it.
    void FramePainter::composeBackdrop (juce::Rectangle<int> area, juce::Rectangle<int> place, float scale)
    {
        const auto copied = area.withTop (juce::jlimit (area.getY(), area.getBottom(), place.getY()));
        composedFrom = picture;
        composedArea = area;
        composedScale = scale;
        composedTop = copied.getY();
        composedBackground = juce::Image (juce::Image::ARGB,
                                          (int) std::ceil ((float) area.getWidth() * scale),
                                          (int) std::ceil ((float) area.getHeight() * scale),
                                          false);
        preferLargePages (composedBackground);
        juce::Graphics cg (composedBackground);
        cg.addTransform (juce::AffineTransform::scale (scale));
        cg.reduceClipRegion (copied);
        drawGroundAndPicture (cg, picture, place, juce::exactlyEqual (scale, 1.0f));
        findRepeatedRows (scale);
    }

    // Bare ground repeats; of the picture, the rows that equal the row above between the screens'
    // sides.
    void FramePainter::findRepeatedRows (float scale)
    {
        const auto screens = getScreensArea().toFloat() * scale;
        repeatedColumns = juce::Range<int> ((int) std::floor (screens.getX()), (int) std::ceil (screens.getRight())).getIntersectionWith ({ 0, composedBackground.getWidth() });
        const auto pictureRow = composedPictureRow();
        const juce::Image::BitmapData composed (composedBackground, juce::Image::BitmapData::readOnly);
        composedRepeats.assign ((size_t) composedBackground.getHeight(), 0);

        for (auto row = 1; row < composedBackground.getHeight(); ++row)
            composedRepeats[(size_t) row] = row < pictureRow
                                            || (row > pictureRow && ! repeatedColumns.isEmpty()
                                                && std::memcmp (composed.getPixelPointer (repeatedColumns.getStart(), row - 1), composed.getPixelPointer (repeatedColumns.getStart(), row), (size_t) repeatedColumns.getLength() * sizeof (juce::uint32)) == 0);
    }

    bool FramePainter::copyBackdrop (const juce::Image::BitmapData& pixels, juce::Point<int> origin, int firstRow, int endRow, float scale, const std::uint8_t* skipped)
    {
        if (! composedBackground.isValid() || composedFrom != picture || composedArea != window.getLocalBounds() || ! juce::exactlyEqual (composedScale, scale)
            || firstRow < 0 || endRow > pixels.height || origin.x < 0 || origin.y + firstRow < 0 || origin.x + pixels.width > composedBackground.getWidth()
            || origin.y + endRow > composedBackground.getHeight())
            return false;

        const auto pictureRow = composedPictureRow();
        const juce::Image::BitmapData composed (composedBackground, juce::Image::BitmapData::readOnly);

        for (auto row = firstRow; row < endRow; ++row)
        {
            if (skipped != nullptr && skipped[row] != 0)
                continue;

            auto* line = reinterpret_cast<juce::uint32*> (pixels.getLinePointer (row));

            if (origin.y + row < pictureRow)
                std::fill_n (line, pixels.width, juce::PixelARGB (0xff, 0, 0, 0).getNativeARGB());
            else
                std::memcpy (line, composed.getPixelPointer (origin.x, origin.y + row), (size_t) pixels.width * sizeof (juce::uint32));
        }

        return true;
    }

    int FramePainter::composedPictureRow() const
    {
        // The copy's clip takes the whole display row where the ground meets the picture.
        return (int) std::floor ((float) composedTop * composedScale);
    }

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

            g.setColour (traceColour (screen));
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
                traces[screen].blend (*pixels, origin, scale, traceColour (screen));
            else
                traces[screen].fill (g, traceColour (screen));
        }
    }

    void FramePainter::drawCentreLine (juce::Graphics& g, int screen)
    {
        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));

        if (window.getWidth() - 300 > 300)
            g.drawHorizontalLine ((int) screenCentres[screen], 300.0f, (float) (window.getWidth() - 300));
    }

    //==============================================================================
    // At the larger display scales the screens are several megabytes: painting the sky over all of
    // them, then blending each trace over all of them in turn, cost more in memory traffic than in
    // arithmetic. Here each band of rows, about a quarter of a megabyte, has its sky painted and
    // both traces blended over it while it is still in the processor's cache. Bands are cut at
    // whole display rows, where cutting a shape leaves its other rows as they are, so each band's
    // pixels are those of painting the whole in place: EditorFixture.ScreensDrawAsInPlace pins
    // them.
    void FramePainter::paintSkyAndScreensInBands (juce::Graphics& g, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale)
    {
        const auto cuts = findBandCuts (scale, pixels.width);

        if (cuts.size() < 2)
        {
            paintSky (g);
            juce::Graphics::ScopedSaveState saved (g);
            drawScreens (g, &pixels, origin, scale);
            return;
        }

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion ({ 0, cuts.front(), window.getWidth(), cuts.back() - cuts.front() });
            paintSky (g);
        }

        for (int screen = 0; screen < 2; ++screen)
            traces[screen].beginBlend (pixels, origin, scale, traceColour (screen));

        // The screens' sides on whole display pixels, the pixels' own columns.
        const auto sides = getScreensArea().toFloat() * scale;
        const auto sidesWhole = juce::exactlyEqual (sides.getX(), (float) origin.x) && juce::exactlyEqual (sides.getRight(), (float) (origin.x + pixels.width));

        if (sidesWhole)
        {
            findInkedRows (origin, pixels.width, pixels.height, scale);
            skippedRows.assign ((size_t) pixels.height, 0);
        }

        for (size_t k = 0; k + 1 < cuts.size(); ++k)
            paintBand (g, pixels, origin, scale, cuts[k], cuts[k + 1], sidesWhole);
    }

    void FramePainter::paintBand (juce::Graphics& g, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale, int top, int bottom, bool sidesWhole)
    {
        const juce::Rectangle<int> band (0, top, window.getWidth(), bottom - top);
        const auto endRow = juce::roundToInt ((float) band.getBottom() * scale) - origin.y;
        const auto firstRow = juce::roundToInt ((float) band.getY() * scale) - origin.y;
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (band);

        // Under the screens the ground and the picture are written straight from the composed
        // picture, a row at a time, where the renderer copies the picture a pixel at a time (it
        // cannot know the picture is opaque). Both are pixel for pixel, so cutting the renderer's
        // part at the screens' sides leaves its pixels as they are; the stars and captions, which
        // a cut would change, are then painted over the band whole.
        const auto screensBand = band.getIntersection (getScreensArea());
        const auto backdropCopied = sidesWhole && screensBand == band.withX (getScreensArea().getX()).withWidth (getScreensArea().getWidth());
        auto* skipped = backdropCopied ? findSkippedRows (origin, pixels.width, firstRow, endRow) : nullptr;

        if (backdropCopied && copyBackdrop (pixels, origin, firstRow, endRow, scale, skipped))
        {
            {
                juce::Graphics::ScopedSaveState outside (g);
                g.excludeClipRegion (screensBand);
                paintBackdrop (g);
            }

            paintStarsAndCaptions (g);
        }
        else
        {
            paintSky (g);
            skipped = nullptr;
        }

        g.reduceClipRegion (getScreensArea());

        for (int screen = 0; screen < 2; ++screen)
        {
            if (band.getY() <= (int) screenCentres[screen] && (int) screenCentres[screen] < band.getBottom())
                drawCentreLine (g, screen);

            traces[screen].blendRowsBelow (pixels, endRow, skipped);
        }

        if (skipped != nullptr)
            for (auto row = firstRow; row < endRow; ++row)
                if (skipped[row] != 0)
                    std::memcpy (pixels.getLinePointer (row), pixels.getLinePointer (row - 1), (size_t) pixels.width * sizeof (juce::uint32));
    }

    // Most rows of the screens, between the traces' ends and clear of the stars, show the row
    // above again: the same ground under the same sources of both traces. They are copied from it
    // once the band is blended, which spares writing the ground and blending both traces over
    // them. EditorFixture.ScreensDrawAsInPlace fails if a row with ink is copied.
    const std::uint8_t* FramePainter::findSkippedRows (juce::Point<int> origin, int width, int firstRow, int endRow)
    {
        if (! (repeatedColumns.getStart() <= origin.x && origin.x + width <= repeatedColumns.getEnd()))
            return nullptr;

        for (auto row = juce::jmax (1, firstRow); row < endRow; ++row)
        {
            const auto displayRow = (size_t) (origin.y + row);
            skippedRows[(size_t) row] = displayRow < composedRepeats.size() && composedRepeats[displayRow] != 0
                                        && inkedRows[(size_t) row] == 0 && inkedRows[(size_t) row - 1] == 0
                                        && traces[0].repeatsRowAbove (row) && traces[1].repeatsRowAbove (row);
        }

        return skippedRows.data();
    }

    std::vector<int> FramePainter::findBandCuts (float scale, int screensPixelWidth) const
    {
        auto mayCut = [scale] (int y)
        {
            const auto display = (float) y * scale;
            return juce::exactlyEqual (display, std::round (display));
        };

        const auto area = getScreensArea();
        auto top = area.getY(), bottom = area.getBottom();

        while (top >= 0 && ! mayCut (top))
            --top;

        while (bottom <= window.getHeight() && ! mayCut (bottom))
            ++bottom;

        if (top < 0 || bottom > window.getHeight() || screensPixelWidth <= 0)
            return {};

        // A caption a cut runs through is laid out and drawn again in the band below it.
        auto clearOfCaptions = [] (int y)
        {
            for (const auto& box : { beforeCaptionBox, afterCaptionBox })
                if ((float) y > box.getY() && (float) y < box.getBottom())
                    return false;

            return true;
        };

        // About 64K display pixels of the screens to a band.
        const auto bandRows = juce::jmax (1, (int) (65536.0f / ((float) screensPixelWidth * scale)));
        std::vector<int> cuts { top };

        while (cuts.back() < bottom)
        {
            auto next = cuts.back() + bandRows;

            while (next < bottom && ! (mayCut (next) && clearOfCaptions (next)))
                ++next;

            cuts.push_back (juce::jmin (next, bottom));
        }

        return cuts;
    }

    void FramePainter::findInkedRows (juce::Point<int> origin, int width, int rows, float scale)
    {
        inkedRows.assign ((size_t) juce::jmax (0, rows), 0);

        // A shape inks no display row beyond its bounds rounded out (the renderer places edges to
        // 1/256 of a pixel); margin adds to that.
        auto mark = [&] (juce::Rectangle<float> box, float margin)
        {
            const auto display = box * scale;

            if (! (display.getRight() + margin > (float) origin.x && display.getX() - margin < (float) (origin.x + width)))
                return;

            const auto first = juce::jmax (0, (int) std::floor (display.getY() - margin) - origin.y);
            const auto end = juce::jmin (rows, (int) std::ceil (display.getBottom() + margin) - origin.y);

            for (auto row = first; row < end; ++row)
                inkedRows[(size_t) row] = 1;
        };

        for (const auto& star : stars)
            mark ({ star.x, star.y, star.size, star.size }, 1.0f / 64.0f);

        // A glyph may reach a little beyond the box its text is laid out in.
        for (const auto& box : { beforeCaptionBox, afterCaptionBox })
            mark (box, 4.0f * scale);

        for (const auto centre : screenCentres)
            mark ({ 300.0f, centre, (float) window.getWidth() - 600.0f, 1.0f }, 1.0f / 64.0f);
    }
} // namespace quenrix::ui
