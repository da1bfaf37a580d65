// SPDX-License-Identifier: AGPL-3.0-or-later
// Our patches to JUCE's software renderer (tools/juce-patches) change how rows are copied and
// filled, how shapes and images are clipped and how scaled images are averaged, never the
// pixels they get.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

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

// Through a clip of many rectangles, as a partial repaint of a window has, shapes and images get
// the pixels of drawing them whole, inside the clip, and nothing outside it. Each ellipse lies
// inside a rectangle of the clip, as each star of the editor does. (A translucent image keeps
// JUCE's edge table, whose runs round the alpha differently at each gap of the clip.)
TEST (Renderer, ManyRectangleClipsDrawAsWhole)
{
    juce::Random random (5);
    juce::Image ground (juce::Image::ARGB, 240, 160, false);
    for (int y = 0; y < ground.getHeight(); ++y)
        for (int x = 0; x < ground.getWidth(); ++x)
            ground.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)));

    juce::Image picture (juce::Image::ARGB, 240, 160, false);
    picture.clear (picture.getBounds(), juce::Colour (0xff336699));
    picture.clear ({ 50, 20, 90, 70 }, juce::Colour (0xffcc8844));

    std::vector<juce::Rectangle<float>> ellipses;
    juce::RectangleList<int> clip;
    for (int i = 0; i < 120; ++i)
    {
        // One after another, last first, as GCC on x86-64 takes a call's arguments (the order is
        // unspecified, and on arm64 it takes them first to last): the same clip everywhere.
        const auto height = random.nextFloat() * 6.0f + 0.5f;
        const auto width = random.nextFloat() * 6.0f + 0.5f;
        const auto top = random.nextFloat() * 150.0f;
        const auto left = random.nextFloat() * 230.0f;
        const juce::Rectangle<float> e (left, top, width, height);
        ellipses.push_back (e);
        clip.add (e.getSmallestIntegerContainer());
    }
    clip.add ({ 60, 30, 100, 50 });
    ASSERT_GT (clip.getNumRectangles(), 100) << "a clip of many rectangles";

    const struct
    {
        const char* name;
        float opacity; // 0: the ellipses, else the picture
    } cases[] = { { "ellipses", 0.0f }, { "opaque image", 1.0f } };

    for (const auto& c : cases)
    {
        auto draw = [&] (juce::Graphics& g)
        {
            if (c.opacity > 0.0f)
            {
                g.setOpacity (c.opacity);
                g.drawImageAt (picture, 0, 0);
                return;
            }

            g.setColour (juce::Colours::white.withAlpha (0.6f));
            for (const auto& e : ellipses)
                g.fillEllipse (e);
        };

        auto whole = ground.createCopy(), clipped = ground.createCopy();
        {
            juce::Graphics g (whole);
            draw (g);
        }
        {
            juce::LowLevelGraphicsSoftwareRenderer context (clipped, {}, clip);
            juce::Graphics g (context);
            draw (g);
        }

        int differing = 0;
        for (int y = 0; y < ground.getHeight(); ++y)
            for (int x = 0; x < ground.getWidth(); ++x)
            {
                const auto& expected = clip.containsPoint ({ x, y }) ? whole : ground;
                differing += clipped.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << c.name;
    }
}

// An image drawn through a transform at the default resampling quality gets the pixels of JUCE's
// own pixel-by-pixel path. An opaque ARGB picture, averaged four pixels at a time, is drawn
// against the same picture as an RGB image, which the renderer averages one pixel at a time by
// the same arithmetic; a translucent one, whose spans are blended eight at a time, against
// blending its pixels drawn over nothing one by one onto the ground.
TEST (Renderer, TransformedImagesDrawAsPixelByPixel)
{
    juce::Random random (11);
    auto noise = [&] (int width, int height, bool opaque)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto alpha = opaque ? (juce::uint8) 255 : (juce::uint8) random.nextInt (256);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), alpha));
            }
        return image;
    };

    // Sharp single-pixel lines over noise: every neighbour of a line differs from it fully.
    auto picture = noise (97, 61, true);
    for (int i = 0; i < 97; i += 7)
        picture.clear ({ i, 0, 1, 61 }, juce::Colours::white);
    for (int i = 0; i < 61; i += 5)
        picture.clear ({ 0, i, 97, 1 }, juce::Colours::black);

    const auto asRgb = picture.convertedToFormat (juce::Image::RGB);
    const auto translucent = noise (97, 61, false);
    const auto ground = noise (400, 300, true);
    ASSERT_EQ (asRgb.getFormat(), juce::Image::RGB);

    const std::pair<const char*, juce::AffineTransform> transforms[] = {
        { "1.25", juce::AffineTransform::scale (1.25f) },
        { "1.5", juce::AffineTransform::scale (1.5f) },
        { "1.75", juce::AffineTransform::scale (1.75f) },
        { "2", juce::AffineTransform::scale (2.0f) },
        { "2.5", juce::AffineTransform::scale (2.5f) },
        { "3", juce::AffineTransform::scale (3.0f) },
        { "the picture's place at 3", juce::AffineTransform::scale (2.0f / 1.5f, 2.0f / 1.5f).translated (3.3f, 7.6f).scaled (3.0f) },
        { "0.7, moved by a fraction", juce::AffineTransform::scale (0.7f).translated (10.4f, 20.7f) },
        { "turned", juce::AffineTransform::rotation (0.3f).scaled (2.3f).translated (60.0f, 5.0f) },
    };

    auto draw = [] (const juce::Image& onto, const juce::Image& image, const juce::AffineTransform& t)
    {
        auto frame = onto.createCopy();
        juce::Graphics g (frame);
        g.drawImageTransformed (image, t);
        return frame;
    };

    for (const auto& [name, t] : transforms)
    {
        const auto averaged = draw (ground, picture, t), reference = draw (ground, asRgb, t);
        const auto blended = draw (ground, translucent, t), alone = draw (juce::Image (juce::Image::ARGB, 400, 300, true), translucent, t);

        const juce::Image::BitmapData groundData (ground, juce::Image::BitmapData::readOnly), aloneData (alone, juce::Image::BitmapData::readOnly), blendedData (blended, juce::Image::BitmapData::readOnly);
        auto argb = [] (const juce::Image::BitmapData& data, int x, int y)
        { return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)); };

        int differing = 0, translucentDiffering = 0, changed = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
            {
                const auto pixel = averaged.getPixelAt (x, y);
                differing += pixel != reference.getPixelAt (x, y) ? 1 : 0;
                changed += pixel != ground.getPixelAt (x, y) ? 1 : 0;

                auto expected = argb (groundData, x, y);
                expected.blend (argb (aloneData, x, y));
                translucentDiffering += argb (blendedData, x, y).getNativeARGB() != expected.getNativeARGB() ? 1 : 0;
            }

        EXPECT_GT (changed, 1000) << name;
        EXPECT_EQ (differing, 0) << name;
        EXPECT_EQ (translucentDiffering, 0) << name;
    }
}
