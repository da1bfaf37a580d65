// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Backdrop.h"
#include "LargePages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenrix::ui
{
    namespace
    {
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

    Backdrop::Backdrop (const juce::Component& w, const juce::Image& p)
        : window (w)
        , picture (p)
    {
    }

    void Backdrop::paint (juce::Graphics& g, juce::Rectangle<int> screens)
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
            compose (area, place, scale, screens);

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
    void Backdrop::compose (juce::Rectangle<int> area, juce::Rectangle<int> place, float scale, juce::Rectangle<int> screens)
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
        findRepeatedRows (scale, screens);
    }

    // Bare ground repeats; of the picture, the rows that equal the row above between the screens'
    // sides.
    void Backdrop::findRepeatedRows (float scale, juce::Rectangle<int> screens)
    {
        const auto sides = screens.toFloat() * scale;
        repeatedColumns = juce::Range<int> ((int) std::floor (sides.getX()), (int) std::ceil (sides.getRight())).getIntersectionWith ({ 0, composedBackground.getWidth() });
        const auto pictureRow = composedPictureRow();
        const juce::Image::BitmapData composed (composedBackground, juce::Image::BitmapData::readOnly);
        composedRepeats.assign ((size_t) composedBackground.getHeight(), 0);

        for (auto row = 1; row < composedBackground.getHeight(); ++row)
            composedRepeats[(size_t) row] = row < pictureRow
                                            || (row > pictureRow && ! repeatedColumns.isEmpty()
                                                && std::memcmp (composed.getPixelPointer (repeatedColumns.getStart(), row - 1), composed.getPixelPointer (repeatedColumns.getStart(), row), (size_t) repeatedColumns.getLength() * sizeof (juce::uint32)) == 0);
    }

    bool Backdrop::copyRows (const juce::Image::BitmapData& pixels, juce::Point<int> origin, int firstRow, int endRow, float scale, const std::uint8_t* skipped) const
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

    int Backdrop::composedPictureRow() const
    {
        // The copy's clip takes the whole display row where the ground meets the picture.
        return (int) std::floor ((float) composedTop * composedScale);
    }
} // namespace quenrix::ui
