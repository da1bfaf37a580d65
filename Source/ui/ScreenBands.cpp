// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScreenBands.h"
#include "FramePainter.h"

#include <cmath>
#include <cstring>

namespace quenrix::ui
{
    // At the larger display scales the screens are several megabytes: painting the sky over all of
    // them, then blending each trace over all of them in turn, cost more in memory traffic than in
    // arithmetic. Here each band of rows, about a quarter of a megabyte, has its sky painted and
    // both traces blended over it while it is still in the processor's cache. Bands are cut at
    // whole display rows, where cutting a shape leaves its other rows as they are, so each band's
    // pixels are those of painting the whole in place: EditorFixture.ScreensDrawAsInPlace pins
    // them.
    void ScreenBands::paint (FramePainter& frame, juce::Graphics& g, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale)
    {
        const auto cuts = findBandCuts (frame, scale, pixels.width);

        if (cuts.size() < 2)
        {
            frame.paintSky (g);
            juce::Graphics::ScopedSaveState saved (g);
            frame.drawScreens (g, &pixels, origin, scale);
            return;
        }

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion ({ 0, cuts.front(), frame.window.getWidth(), cuts.back() - cuts.front() });
            frame.paintSky (g);
        }

        for (int screen = 0; screen < 2; ++screen)
            frame.traces[screen].beginBlend (pixels, origin, scale, FramePainter::getTraceColour (screen));

        // The screens' sides on whole display pixels, the pixels' own columns.
        const auto sides = frame.getScreensArea().toFloat() * scale;
        const auto sidesWhole = juce::exactlyEqual (sides.getX(), (float) origin.x) && juce::exactlyEqual (sides.getRight(), (float) (origin.x + pixels.width));

        if (sidesWhole)
        {
            findInkedRows (frame, origin, pixels.width, pixels.height, scale);
            skippedRows.assign ((size_t) pixels.height, 0);
        }

        for (size_t k = 0; k + 1 < cuts.size(); ++k)
            paintBand (frame, g, pixels, origin, scale, cuts[k], cuts[k + 1], sidesWhole);
    }

    void ScreenBands::paintBand (FramePainter& frame, juce::Graphics& g, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale, int top, int bottom, bool sidesWhole)
    {
        const juce::Rectangle<int> band (0, top, frame.window.getWidth(), bottom - top);
        const auto endRow = juce::roundToInt ((float) band.getBottom() * scale) - origin.y;
        const auto firstRow = juce::roundToInt ((float) band.getY() * scale) - origin.y;
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (band);

        // Under the screens the ground and the picture are written straight from the composed
        // picture, a row at a time, where the renderer copies the picture a pixel at a time (it
        // cannot know the picture is opaque). Both are pixel for pixel, so cutting the renderer's
        // part at the screens' sides leaves its pixels as they are; the stars and captions, which
        // a cut would change, are then painted over the band whole.
        const auto screensBand = band.getIntersection (frame.getScreensArea());
        const auto backdropCopied = sidesWhole && screensBand == band.withX (frame.getScreensArea().getX()).withWidth (frame.getScreensArea().getWidth());
        auto* skipped = backdropCopied ? findSkippedRows (frame, origin, pixels.width, firstRow, endRow) : nullptr;

        if (backdropCopied && frame.backdrop.copyRows (pixels, origin, firstRow, endRow, scale, skipped))
        {
            {
                juce::Graphics::ScopedSaveState outside (g);
                g.excludeClipRegion (screensBand);
                frame.backdrop.paint (g, frame.getScreensArea());
            }

            frame.paintStarsAndCaptions (g);
        }
        else
        {
            frame.paintSky (g);
            skipped = nullptr;
        }

        g.reduceClipRegion (frame.getScreensArea());

        for (int screen = 0; screen < 2; ++screen)
        {
            if (band.getY() <= (int) FramePainter::getScreenCentre (screen) && (int) FramePainter::getScreenCentre (screen) < band.getBottom())
                frame.drawCentreLine (g, screen);

            frame.traces[screen].blendRowsBelow (pixels, endRow, skipped);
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
    const std::uint8_t* ScreenBands::findSkippedRows (const FramePainter& frame, juce::Point<int> origin, int width, int firstRow, int endRow)
    {
        if (! frame.backdrop.notesRepeatsOver ({ origin.x, origin.x + width }))
            return nullptr;

        for (auto row = juce::jmax (1, firstRow); row < endRow; ++row)
        {
            skippedRows[(size_t) row] = frame.backdrop.repeatsRowAbove (origin.y + row)
                                        && inkedRows[(size_t) row] == 0 && inkedRows[(size_t) row - 1] == 0
                                        && frame.traces[0].repeatsRowAbove (row) && frame.traces[1].repeatsRowAbove (row);
        }

        return skippedRows.data();
    }

    std::vector<int> ScreenBands::findBandCuts (const FramePainter& frame, float scale, int screensPixelWidth)
    {
        auto mayCut = [scale] (int y)
        {
            const auto display = (float) y * scale;
            return juce::exactlyEqual (display, std::round (display));
        };

        const auto area = frame.getScreensArea();
        auto top = area.getY(), bottom = area.getBottom();

        while (top >= 0 && ! mayCut (top))
            --top;

        while (bottom <= frame.window.getHeight() && ! mayCut (bottom))
            ++bottom;

        if (top < 0 || bottom > frame.window.getHeight() || screensPixelWidth <= 0)
            return {};

        // A caption a cut runs through is laid out and drawn again in the band below it.
        auto clearOfCaptions = [] (int y)
        {
            for (const auto& box : { FramePainter::getCaptionBox (0), FramePainter::getCaptionBox (1) })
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

    void ScreenBands::findInkedRows (const FramePainter& frame, juce::Point<int> origin, int width, int rows, float scale)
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

        for (const auto& star : frame.stars)
            mark ({ star.x, star.y, star.size, star.size }, 1.0f / 64.0f);

        // A glyph may reach a little beyond the box its text is laid out in.
        for (const auto& box : { FramePainter::getCaptionBox (0), FramePainter::getCaptionBox (1) })
            mark (box, 4.0f * scale);

        for (const auto screen : { 0, 1 })
            mark ({ 300.0f, FramePainter::getScreenCentre (screen), (float) frame.window.getWidth() - 600.0f, 1.0f }, 1.0f / 64.0f);
    }
} // namespace quenrix::ui
