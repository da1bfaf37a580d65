// SPDX-License-Identifier: AGPL-3.0-or-later
// Our patch to JUCE's software renderer (tools/juce-patches) changes how rows are copied and
// filled, never the pixels they get.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

// An opaque image copied row by row, a colour blended or set along a row: each pixel is that
// of blending the source over it alone.
TEST (Renderer, RowCopiesAndFillsBlendAsPixelByPixel)
{
    juce::Random random (3);
    auto noise = [&] (bool opaque)
    {
        juce::Image image (juce::Image::ARGB, 61, 7, false);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto alpha = opaque ? (juce::uint8) 255 : (juce::uint8) random.nextInt (256);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), alpha));
            }
        return image;
    };

    const auto ground = noise (false);
    auto opaque = noise (true), nearlyOpaque = noise (true);
    nearlyOpaque.setPixelAt (40, 3, juce::Colours::red.withAlpha ((juce::uint8) 0x80));

    // Each case draws an image, or fills a colour where it has no image.
    const struct
    {
        const char* name;
        juce::Image image;
        juce::Colour colour;
    } cases[] = {
        { "opaque image", opaque, {} },
        { "image with a translucent pixel", nearlyOpaque, {} },
        { "translucent colour", {}, juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc) },
        { "opaque colour", {}, juce::Colour (0xff1d1f1d) },
    };

    auto pixel = [] (const juce::Image::BitmapData& data, int x, int y)
    { return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)); };

    for (const auto& c : cases)
    {
        auto frame = ground.createCopy();
        {
            juce::Graphics g (frame);
            if (c.image.isValid())
                g.drawImageAt (c.image, 0, 0);
            else
                g.fillAll (c.colour);
        }

        int differing = 0;
        const juce::Image::BitmapData before (ground, juce::Image::BitmapData::readOnly), after (frame, juce::Image::BitmapData::readOnly);
        const auto source = c.image.isValid() ? c.image : ground;
        const juce::Image::BitmapData sourceData (source, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                auto expected = pixel (before, x, y);
                expected.blend (c.image.isValid() ? pixel (sourceData, x, y) : c.colour.getPixelARGB());
                differing += pixel (after, x, y).getNativeARGB() != expected.getNativeARGB() ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << c.name;
    }
}
