// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorFrames.h"
#include "EditorTestAccess.h"
#include "FullStrokeTrace.h"
#include "PluginEditor.h"
#include "TestHelpers.h"
#include "TestSignals.h"
#include "ui/ScopeTrace.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

using namespace testing_support;

using A = EditorTestAccess;

namespace
{
    // Works a trace out and fills it through the context, as a frame drawn through the renderer
    // would.
    void drawScopeTrace (juce::Graphics& g, const float* ring, int ringSize, int writeIndex, int fillCount, float centreY, int width, juce::Colour colour)
    {
        auto trace = std::make_unique<quenrix::ui::ScopeTrace>();
        trace->compute (ring, ringSize, writeIndex, fillCount, centreY, width);
        trace->fill (g, colour);
    }

    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    struct EditorFixture : public ::testing::Test
    {
        QuenrixAudioProcessor processor;
        std::unique_ptr<QuenrixAudioProcessorEditor> editor;
        bool pictureKept = false;

        void SetUp() override
        {
            processor.prepareToPlay (48000.0, 512);
            editor.reset (static_cast<QuenrixAudioProcessorEditor*> (processor.createEditor()));
        }

        void TearDown() override { editor.reset(); }

        // Paints the editor alone (no children), with the stars moved out of the way.
        juce::Image render (bool withStars = false)
        {
            if (! pictureKept)
                A::background (*editor) = {};

            if (! withStars)
                for (auto& star : A::stars (*editor))
                    star.x = 5000.0f;

            juce::Image image (juce::Image::ARGB, 1000, 1000, true);
            juce::Graphics g (image);
            editor->paint (g);
            return image;
        }

        void fillBeforeRing (const std::vector<float>& newestFirst)
        {
            auto* ring = processor.beforeRingBuffer.getWritePointer (0);
            const auto n = (int) newestFirst.size();
            for (int k = 0; k < n; ++k)
                ring[(n - 1 - k + 65536) % 65536] = newestFirst[(size_t) k];
            processor.beforeWriteIndex = n % 65536;
            processor.beforeFillCount = std::min (n, 65536);
            processor.newDataAvailable = true;
        }
    };

    bool isInk (juce::Colour c) { return c.getGreen() > 40 || c.getBlue() > 40; }
} // namespace

TEST_F (EditorFixture, WindowAndChildGeometry)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 1000));
    EXPECT_FALSE (editor->isResizable());

    const juce::Rectangle<int> knobs[] = { { 173, 590, 100, 100 }, { 703, 590, 100, 100 }, { 433, 590, 100, 100 } };
    const char* texts[] = { "Attack", "Sustain", "Dry/Wet" };

    for (int i = 0; i < 3; ++i)
    {
        auto& slider = A::slider (*editor, i);
        auto& caption = A::caption (*editor, i);
        EXPECT_EQ (slider.getBounds(), knobs[i]);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_FALSE (slider.isTextBoxEditable() == false);
        EXPECT_EQ (slider.getTextBoxWidth(), 50);
        EXPECT_EQ (slider.getTextBoxHeight(), 25);

        EXPECT_EQ (caption.getText(), texts[i]);
        EXPECT_EQ (caption.getX(), knobs[i].getX());
        EXPECT_EQ (caption.getWidth(), 100);
        EXPECT_EQ (caption.getBottom(), knobs[i].getY());
        EXPECT_EQ (caption.findColour (juce::Label::textColourId), juce::Colour (0xff6e7070));
        EXPECT_TRUE (caption.isVisible());
    }

    EXPECT_EQ (A::mid (*editor).getBounds(), juce::Rectangle<int> (92, 761, 40, 25));
    EXPECT_EQ (A::side (*editor).getBounds(), juce::Rectangle<int> (862, 761, 40, 25));
    EXPECT_EQ (A::lamp (*editor).getBounds(), juce::Rectangle<int> (902, 575, 7, 7));
    EXPECT_EQ (A::mid (*editor).getButtonText(), "MID");
    EXPECT_EQ (A::side (*editor).getButtonText(), "SIDE");
    EXPECT_FALSE (A::lamp (*editor).isVisible());
}

TEST_F (EditorFixture, KnobsAndParametersMoveEachOther)
{
    for (int i = 0; i < 3; ++i)
    {
        const char* id = std::array { "attack", "sustain", "mix" }[(size_t) i];
        auto& slider = A::slider (*editor, i);

        slider.setValue (37.5, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (processor, id), 37.5f) << id;

        setParameter (processor, id, 81.25f);
        EXPECT_DOUBLE_EQ (slider.getValue(), 81.25) << id;

        auto* box = valueBoxOf (slider);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), "81.25");
        box->setText ("42", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (processor, id), 42.0f) << id;
        box->setText ("150", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (processor, id), 100.0f) << id;
    }
}

TEST_F (EditorFixture, ValueBoxesAndCaptionsUseTheDigitalFace)
{
    ASSERT_NE (A::typeface (*editor), nullptr);
    EXPECT_EQ (A::typeface (*editor)->getName(), "Quenrix Segment");
    EXPECT_EQ (A::typeface (*editor)->getStyle(), "Bold");

    // Every printable ASCII character has a glyph of its own, so no text falls back to another face.
    for (juce::juce_wchar c = 0x20; c <= 0x7e; ++c)
    {
        const auto glyph = A::typeface (*editor)->getNominalGlyphForCodepoint (c);
        EXPECT_TRUE (glyph.has_value() && *glyph != 0) << (char) c;
    }

    for (int i = 0; i < 3; ++i)
    {
        auto& slider = A::slider (*editor, i);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::yellow);
        auto* box = valueBoxOf (slider);
        ASSERT_NE (box, nullptr);

        EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff6e7070));
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));
        EXPECT_EQ (box->getFont().getTypefacePtr(), A::typeface (*editor));
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 22.0f);
        EXPECT_TRUE (box->getFont().isBold());

        const auto& caption = A::caption (*editor, i);
        EXPECT_EQ (caption.getFont().getTypefacePtr(), A::typeface (*editor));
        EXPECT_FLOAT_EQ (caption.getFont().getHeight(), 25.0f);
    }
}

// The value boxes are 50 x 25 at 22 px: every value from 0.00 to 100.00 must read in full, never
// squeezed into an ellipsis such as "10...".
TEST_F (EditorFixture, ValueBoxesShowEveryValueWhole)
{
    for (int i = 0; i < 3; ++i)
    {
        const char* id = std::array { "attack", "sustain", "mix" }[(size_t) i];
        auto* box = valueBoxOf (A::slider (*editor, i));
        ASSERT_NE (box, nullptr);
        auto& lnf = box->getLookAndFeel();

        for (const auto value : { 0.0f, 0.01f, 50.0f, 100.0f })
        {
            setParameter (processor, id, value);
            const auto text = box->getText();
            EXPECT_EQ (text, juce::String (value, 2)) << id;

            const auto font = lnf.getLabelFont (*box);
            const auto area = lnf.getLabelBorderSize (*box).subtractedFrom (box->getLocalBounds());
            EXPECT_LE (juce::GlyphArrangement::getStringWidth (font, text), (float) area.getWidth()) << id << " " << text;

            // The layout the label draws holds the same characters, none replaced by dots.
            juce::GlyphArrangement drawn;
            drawn.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(), box->getJustificationType(), 1, box->getMinimumHorizontalScale());
            juce::String drawnText;
            for (int g = 0; g < drawn.getNumGlyphs(); ++g)
                drawnText += juce::String::charToString (drawn.getGlyph (g).getCharacter());
            EXPECT_EQ (drawnText, text) << id;

            // And its pixels are those of the whole text drawn at full width, nothing cut or squeezed.
            const auto painted = box->createComponentSnapshot (box->getLocalBounds(), false);
            juce::Image whole (juce::Image::ARGB, box->getWidth(), box->getHeight(), true);
            {
                juce::Graphics g (whole);
                g.setColour (box->findColour (juce::Label::textColourId));
                g.setFont (font);
                g.drawText (text, area, box->getJustificationType(), false);
            }

            int differing = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                    differing += painted.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << id << " " << text;
        }
    }
}

TEST_F (EditorFixture, ModeButtonsFollowTheTransitionTable)
{
    struct Step
    {
        bool clickMid;
        int mode;
        juce::uint32 lamp;
    };

    const Step steps[] = {
        { true, 1, 0xffff0000 },
        { true, 0, 0 },
        { false, 2, 0xff0000ff },
        { true, 1, 0xffff0000 },
        { false, 2, 0xff0000ff },
        { false, 0, 0 },
        { false, 2, 0xff0000ff },
        { false, 0, 0 },
    };

    for (const auto& step : steps)
    {
        (step.clickMid ? A::mid (*editor) : A::side (*editor)).onClick();
        EXPECT_EQ (processor.processingMode.load(), step.mode);
        EXPECT_EQ (A::lamp (*editor).findColour (juce::Label::backgroundColourId).getARGB(), step.lamp);
        EXPECT_EQ (A::lamp (*editor).isVisible(), step.lamp != 0);
        EXPECT_FALSE (A::mid (*editor).getToggleState());
        EXPECT_FALSE (A::side (*editor).getToggleState());
    }
}

TEST_F (EditorFixture, ReopeningStartsAfreshButKeepsModeAndValues)
{
    A::mid (*editor).onClick();
    setParameter (processor, "sustain", 66.0f);
    const auto oldStars = A::stars (*editor);
    editor.reset (static_cast<QuenrixAudioProcessorEditor*> (processor.createEditor()));

    EXPECT_EQ (processor.processingMode.load(), 1);
    EXPECT_FALSE (A::lamp (*editor).isVisible());
    EXPECT_DOUBLE_EQ (A::slider (*editor, 1).getValue(), 66.0);
    EXPECT_NE (A::stars (*editor)[0].x, oldStars[0].x);

    A::mid (*editor).onClick();
    EXPECT_EQ (processor.processingMode.load(), 0);
    EXPECT_FALSE (A::lamp (*editor).isVisible());
    A::side (*editor).onClick();
    EXPECT_EQ (processor.processingMode.load(), 2);
    EXPECT_EQ (A::lamp (*editor).findColour (juce::Label::backgroundColourId), juce::Colours::blue);
}

TEST_F (EditorFixture, SquareButtonColoursAtRestHoverAndPress)
{
    QuenrixAudioProcessorEditor::SquareButtonLnf lnf;
    const std::tuple<bool, bool, juce::uint32> cases[] = { { false, false, 0xff1d1f1d }, { true, false, 0xff313331 }, { false, true, 0xff181918 }, { true, true, 0xff181918 } };

    for (const auto& [over, down, expected] : cases)
    {
        juce::Image image (juce::Image::ARGB, 40, 25, true);
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, A::mid (*editor), juce::Colour (0xff1d1f1d), over, down);
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), expected) << over << down;
        EXPECT_EQ (image.getPixelAt (39, 24).getARGB(), expected) << over << down; // square corners
    }
}

TEST_F (EditorFixture, StarFieldRules)
{
    auto& stars = A::stars (*editor);
    ASSERT_EQ (stars.size(), 150u);

    for (const auto& star : stars)
    {
        EXPECT_GE (star.x, 0.0f);
        EXPECT_LT (star.x, 1000.0f);
        EXPECT_GE (star.y, 0.0f);
        EXPECT_LT (star.y, 500.0f);
        EXPECT_GE (star.size, 0.5f);
        EXPECT_LT (star.size, 2.0f);
        EXPECT_LT (star.phase, 6.2831855f);
        EXPECT_GE (star.speed, 0.5f);
        EXPECT_LT (star.speed, 2.5f);
    }

    auto expected = stars;
    for (int k = 0; k < 37; ++k)
    {
        A::tick (*editor);
        for (auto& star : expected)
            star.phase += star.speed * 0.05f;
    }

    for (size_t i = 0; i < stars.size(); ++i)
    {
        EXPECT_EQ (stars[i].phase, expected[i].phase);
        EXPECT_EQ (stars[i].x, expected[i].x);
    }

    // A star is a white dot over the black sky, twinkling between alpha 51 and 128 of 255: read
    // off the painted pixels of one star, large enough to cover its middle pixel whole. JUCE
    // premultiplies white as (255 alpha + 127) / 256, so these paint grey 51, 127 and 89.
    const struct
    {
        const char* name;
        float phase;
        juce::uint8 level;
    } twinkles[] = { { "dimmest", 4.712389f, 51 }, { "brightest", 1.5707964f, 127 }, { "middle", 0.0f, 89 } };

    for (const auto& twinkle : twinkles)
    {
        for (auto& star : stars)
            star = { 5000.0f, 100.0f, 1.0f, 0.0f, 1.0f };
        stars[0] = { 100.0f, 100.0f, 12.0f, twinkle.phase, 1.0f };
        const auto frame = render (true);
        EXPECT_EQ (frame.getPixelAt (106, 106).getARGB(), juce::Colour (twinkle.level, twinkle.level, twinkle.level).getARGB()) << twinkle.name;
        EXPECT_EQ (frame.getPixelAt (120, 106).getARGB(), 0xff000000) << twinkle.name;
    }
}

//==============================================================================
TEST_F (EditorFixture, FramePicturePlacementAndTitle)
{
    // A solid picture shows exactly where the cockpit goes: x -12, y 318, 1024 x 682.
    pictureKept = true;
    A::background (*editor) = juce::Image (juce::Image::ARGB, 1536, 1024, false);
    A::background (*editor).clear ({ 0, 0, 1536, 1024 }, juce::Colour (0xff804020));
    auto frame = render();

    EXPECT_EQ (frame.getPixelAt (500, 317).getARGB(), 0xff000000);
    EXPECT_EQ (frame.getPixelAt (0, 318).getARGB(), 0xff804020);
    EXPECT_EQ (frame.getPixelAt (999, 999).getARGB(), 0xff804020);
    EXPECT_EQ (frame.getPixelAt (500, 600).getARGB(), 0xff804020);

    // Captions always; no centre lines or traces while no new signal has arrived.
    auto hasColour = [&] (juce::Rectangle<int> area, auto predicate)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (frame.getPixelAt (x, y)))
                    return true;
        return false;
    };

    EXPECT_TRUE (hasColour ({ 180, 190, 120, 20 }, [] (juce::Colour c)
                            { return c.getGreen() > 60 && c.getBlue() < 30; }));
    EXPECT_TRUE (hasColour ({ 180, 290, 120, 20 }, [] (juce::Colour c)
                            { return c.getGreen() > 60 && c.getBlue() > 60 && c.getRed() < 30; }));
    EXPECT_EQ (frame.getPixelAt (500, 200).getARGB(), 0xff000000);
    EXPECT_TRUE (hasColour ({ 380, 10, 240, 20 }, [] (juce::Colour c)
                            { return c.getARGB() == 0xffffffff; }));
}

// The picture is composed onto the ground once and copied into each frame: the pixels are those
// of drawing it in place, at unit scale (through a copy scaled once) and on a display of scale 2.
TEST_F (EditorFixture, ComposedPictureDrawsAsInPlace)
{
    const auto picture = A::background (*editor);
    ASSERT_TRUE (picture.isValid());
    for (auto& star : A::stars (*editor))
        star.x = 5000.0f;

    const juce::Rectangle<int> place (-12, 318, 1024, 682);

    // The display scales of laptops and large screens, whole and fractional.
    for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
    {
        const auto size = juce::roundToInt (1000.0f * scale);
        juce::Image frame (juce::Image::ARGB, size, size, true);
        juce::Image expected (juce::Image::ARGB, size, size, true);

        // The first frame composes the picture, the second copies what the first composed.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor->paint (g);
        }

        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (juce::Colours::black);

            if (juce::exactlyEqual (scale, 1.0f))
            {
                juce::Image scaled (juce::Image::ARGB, place.getWidth(), place.getHeight(), true);
                juce::Graphics sg (scaled);
                sg.drawImage (picture, 0, 0, place.getWidth(), place.getHeight(), 0, 0, picture.getWidth(), picture.getHeight(), false);
                g.drawImageAt (scaled, place.getX(), place.getY());
            }
            else
            {
                g.drawImage (picture, place.getX(), place.getY(), place.getWidth(), place.getHeight(), 0, 0, picture.getWidth(), picture.getHeight(), false);
            }
        }

        // Below the captions only the ground and the picture are drawn, where the two meet too.
        int differing = 0;
        for (int y = juce::roundToInt (311.0f * scale); y < size; ++y)
            for (int x = 0; x < size; ++x)
                differing += frame.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "scale " << scale;
        EXPECT_EQ (frame.getPixelAt (juce::roundToInt (500.0f * scale), juce::roundToInt (100.0f * scale)).getARGB(), 0xff000000) << "scale " << scale;
    }
}

// A timer tick repaints only what changes: the window it leaves on screen, painted as the
// display paints a partial repaint, is the whole window painted afresh, at every display scale,
// when new traces arrive and when the old ones vanish. The editor paints every pixel opaque.
TEST_F (EditorFixture, TickRepaintsWhatChanges)
{
    RepaintRecorder window (*editor);
    auto* afterRing = processor.afterRingBuffer.getWritePointer (0);

    auto capture = [&] (int shift)
    {
        fillBeforeRing (signals::noise (65536, 0.6f, (uint32_t) shift + 1));
        const auto tone = signals::sine (65536, 0.0021f, 0.8f);
        std::copy (tone.begin() + shift, tone.end(), afterRing);
        processor.afterWriteIndex = 0;
        processor.afterFillCount = 65536 - shift;
    };

    auto sameRows = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int rows = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            rows += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) da.lineStride) == 0 ? 1 : 0;
        return rows;
    };

    auto translucentPixels = [] (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() != 255 ? 1 : 0;
        return count;
    };

    for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
    {
        for (const auto tracesArrive : { true, false })
        {
            const auto size = juce::roundToInt (1000.0f * scale);
            juce::Image onScreen (juce::Image::ARGB, size, size, true), afresh (juce::Image::ARGB, size, size, true);

            // The editor says it is opaque, so nothing under it is painted or cleared: what it
            // leaves unpainted would keep what was on screen before, here a translucent magenta.
            onScreen.clear (onScreen.getBounds(), juce::Colours::magenta.withAlpha ((juce::uint8) 0x80));
            capture (0);
            paintAsPeer (window, onScreen, scale);
            window.takeRegion();
            ASSERT_TRUE (editor->isOpaque());
            EXPECT_EQ (translucentPixels (onScreen), 0) << "scale " << scale;
            A::tick (*editor);
            const auto region = window.takeRegion();

            if (tracesArrive)
                capture (4800);

            paintAsPeer (window, onScreen, scale, region);
            processor.newDataAvailable = tracesArrive;
            paintAsPeer (window, afresh, scale);

            ASSERT_EQ (afresh.getPixelAt (size - 1, size - 1).getAlpha(), 255) << "the window is painted";
            EXPECT_EQ (sameRows (onScreen, afresh), size) << "scale " << scale << (tracesArrive ? ", traces arrive" : ", traces vanish");
            EXPECT_TRUE (region.containsRectangle ({ 300, 20, 400, 510 }));
            EXPECT_LT (region.getBounds().getHeight(), 540) << "the tick repaints below the sky";
        }
    }
}

TEST_F (EditorFixture, TracesFollowTheFlagAndTheGeometry)
{
    std::vector<float> newestFirst (1000, 0.0f);
    newestFirst[0] = -1.0f;
    fillBeforeRing (newestFirst);
    processor.afterFillCount = 0;

    auto frame = render();
    EXPECT_FALSE (processor.newDataAvailable.load());

    // The newest sample, -1.0, at x 300 and y 524; the rest of the trace on the centre line.
    EXPECT_TRUE (isInk (frame.getPixelAt (300, 523)));
    EXPECT_FALSE (isInk (frame.getPixelAt (300, 527)));
    EXPECT_FALSE (isInk (frame.getPixelAt (310, 523)));
    EXPECT_TRUE (isInk (frame.getPixelAt (500, 200)));
    EXPECT_TRUE (isInk (frame.getPixelAt (699, 200)));

    // Clipped to 300 <= x < 700, 20 <= y < 530.
    EXPECT_FALSE (isInk (frame.getPixelAt (299, 200)));
    EXPECT_FALSE (isInk (frame.getPixelAt (700, 200)));

    // The after ring is empty: only its centre line, faint grey.
    const auto centre = frame.getPixelAt (500, 300);
    EXPECT_GT (centre.getRed(), 10);
    EXPECT_EQ (centre.getRed(), centre.getGreen());

    // A sample of +1.0 runs off the top of the area and is cut at y 20.
    newestFirst[500] = 1.0f;
    fillBeforeRing (newestFirst);
    frame = render();
    EXPECT_TRUE (isInk (frame.getPixelAt (500, 20)));
    EXPECT_FALSE (isInk (frame.getPixelAt (500, 19)));

    // The flag was consumed: the next frame has no traces and no centre lines.
    frame = render();
    EXPECT_FALSE (isInk (frame.getPixelAt (500, 200)));
    EXPECT_EQ (frame.getPixelAt (500, 300).getARGB(), 0xff000000);

    // A paint of another part of the window, behind a knob, lowers the flag as well.
    fillBeforeRing (newestFirst);
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (173, 590, 100, 100);
        editor->paint (g);
    }
    EXPECT_FALSE (processor.newDataAvailable.load());
}

TEST_F (EditorFixture, TitleIsDrawnOverTheTraces)
{
    fillBeforeRing (signals::sine (65536, 0.013f, 0.99f));
    auto frame = render();

    auto white = 0, tinted = 0;
    for (int y = 20; y < 30; ++y)
        for (int x = 400; x < 600; ++x)
            (frame.getPixelAt (x, y).getARGB() == 0xffffffff ? white : tinted)++;

    EXPECT_GT (white, 50);
    EXPECT_GT (tinted, 0);
}

// A frame with traces blends them straight into the frame's pixels, or, through a clip that cuts
// the screens, composes the screens in an image of the display's pixels and copies it in: either
// way every pixel is that of drawing the sky, the centre lines, the traces and the title in
// place, at every display scale.
TEST_F (EditorFixture, ScreensDrawAsInPlace)
{
    auto* afterRing = processor.afterRingBuffer.getWritePointer (0);

    // The whole window; a clip that cuts the screens (at a whole display row, where cutting a
    // shape leaves its other rows as they are), through which they are composed apart; the
    // window's origin moved within the image, as the display paints a repaint into an image of
    // the repaint's size.
    const struct
    {
        const char* name;
        juce::Rectangle<int> clip;
        juce::Point<int> origin;
        bool composed;
    } cases[] = { { "whole", { 0, 0, 1000, 1000 }, {}, false }, { "cut", { 0, 0, 1000, 400 }, {}, true }, { "moved", { 0, 0, 1000, 1000 }, { -37, -13 }, false } };

    // Loud traces cover the screens; quiet ones leave the ground, the picture and the stars
    // under them to be seen. A slow tone's columns end all over the screen, a fast one's reach
    // its peaks in every column, so that most rows show the row above again.
    const struct
    {
        float level, frequency;
    } tones[] = { { 1.0f, 0.0021f }, { 0.01f, 0.0021f }, { 1.0f, 0.1f } };

    for (const auto [level, frequency] : tones)
        for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
            for (const auto& c : cases)
            {
                const auto tone = signals::sine (65536, frequency, 0.8f * level);
                const auto& clip = c.clip;
                A::screensImage (*editor) = {};
                const auto size = juce::roundToInt (1000.0f * scale);
                juce::Image frame (juce::Image::ARGB, size, size, true), expected (juce::Image::ARGB, size, size, true);

                fillBeforeRing (signals::noise (65536, 0.6f * level, 3));
                std::copy (tone.begin(), tone.end(), afterRing);
                processor.afterWriteIndex = 0;
                processor.afterFillCount = 65536;
                {
                    juce::LowLevelGraphicsSoftwareRenderer context (frame, c.origin, frame.getBounds());
                    juce::Graphics g (context);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (clip);
                    editor->paint (g);
                }
                EXPECT_FALSE (processor.newDataAvailable.load());
                EXPECT_EQ (A::screensImage (*editor).isValid(), c.composed) << "the screens composed apart at scale " << scale << ", " << c.name;

                {
                    juce::LowLevelGraphicsSoftwareRenderer context (expected, c.origin, expected.getBounds());
                    juce::Graphics g (context);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (clip);
                    A::paintSky (*editor, g);
                    {
                        juce::Graphics::ScopedSaveState saved (g);
                        g.reduceClipRegion (300, 20, 400, 510);
                        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
                        g.drawHorizontalLine (200, 300.0f, 700.0f);
                        drawScopeTrace (g, processor.beforeRingBuffer.getReadPointer (0), 65536, processor.beforeWriteIndex, processor.beforeFillCount, 200.0f, 1000, juce::Colours::green.withAlpha ((juce::uint8) 0xcc));
                        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
                        g.drawHorizontalLine (300, 300.0f, 700.0f);
                        drawScopeTrace (g, afterRing, 65536, 0, 65536, 300.0f, 1000, juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc));
                    }
                    A::paintTitle (*editor, g);
                }

                const juce::Image::BitmapData a (frame, juce::Image::BitmapData::readOnly), b (expected, juce::Image::BitmapData::readOnly);
                int differing = 0;
                juce::String first;
                for (int y = 0; y < size; ++y)
                    if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) size * 4) != 0)
                    {
                        ++differing;
                        for (int x = 0; x < size && first.isEmpty(); ++x)
                            if (a.getPixelColour (x, y) != b.getPixelColour (x, y))
                                first << x << ", " << y << ": " << a.getPixelColour (x, y).toDisplayString (true) << " against " << b.getPixelColour (x, y).toDisplayString (true);
                    }
                EXPECT_EQ (differing, 0) << "rows differing at level " << level << ", frequency " << frequency << ", scale " << scale << ", " << c.name << ", the first at " << first;
                EXPECT_TRUE (isInk (frame.getPixelAt (juce::roundToInt (500.0f * scale) + c.origin.x, juce::roundToInt (200.0f * scale) + c.origin.y))) << "level " << level << ", frequency " << frequency << ", scale " << scale << ", " << c.name;
            }
}

// The column-extent traces ink the same pixels as stroking every sample: in every column the
// topmost and bottommost inked pixels agree within one pixel.
TEST (Traces, MatchTheFullStrokeColumnByColumn)
{
    auto spike = std::vector<float> (65536, 0.0f);
    spike[30000] = -0.7f;
    auto sparseSpike = std::vector<float> (300, 0.1f);
    sparseSpike[150] = 0.6f;

    const std::pair<const char*, std::vector<float>> cases[] = {
        { "silence", std::vector<float> (65536, 0.0f) },
        { "spike", spike },
        { "sparse spike", sparseSpike },
        { "short ramp", { 0.5f, 0.2f, -0.3f } },
        { "sine near full scale", signals::sine (65536, 0.0021f, 0.97f) },
        { "fast sine", signals::sine (65536, 0.02f, 0.5f) },
        { "mid sine", signals::sine (65536, 0.0007f, 0.8f) },
        { "slow sine", signals::sine (65536, 0.00003f, 0.6f) },
        { "noise", signals::noise (65536, 0.8f, 5) },
        { "quiet noise", signals::noise (65536, 0.01f, 7) },
        { "dither", signals::noise (65536, 0.0001f, 9) },
        { "drum hits", signals::drumHits (65536, 9000, 0.9f) },
    };

    for (const auto& [name, newestFirst] : cases)
    {
        std::vector<float> ring (65536, 0.0f);
        const auto n = (int) newestFirst.size();
        for (int k = 0; k < n; ++k)
            ring[(size_t) ((n - 1 - k + 65536) % 65536)] = newestFirst[(size_t) k];

        const auto colour = juce::Colours::green.withAlpha ((juce::uint8) 0xcc);
        auto draw = [&] (bool full)
        {
            juce::Image image (juce::Image::ARGB, 1000, 1000, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.reduceClipRegion (300, 20, 400, 510);
            g.setColour (colour);
            if (full)
                drawFullStrokeTrace (g, ring.data(), n % 65536, n, 200.0f, 1000);
            else
                drawScopeTrace (g, ring.data(), 65536, n % 65536, n, 200.0f, 1000, colour);
            return image;
        };

        const auto expected = draw (true), actual = draw (false);
        if (auto* dump = std::getenv ("QUENRIX_DUMP_TRACES"))
            for (auto [img, tag] : { std::pair { &expected, "full" }, std::pair { &actual, "columns" } })
            {
                juce::File file (juce::String (dump) + "/" + juce::String (name).replace (" ", "_") + "_" + tag + ".png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (img->getClippedImage ({ 280, 0, 440, 560 }), out);
            }

        // Topmost and bottommost rows of a column whose green reaches the given level.
        auto extent = [] (const juce::Image& image, int x, int level)
        {
            int top = -1, bottom = -1;
            for (int y = 0; y < 1000; ++y)
                if (image.getPixelAt (x, y).getGreen() >= level)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            return std::pair { top, bottom };
        };

        // The full stroke's faintest ink, one level in 255, is its rasteriser's rounding: where
        // a near-horizontal edge rounds across a 1/256-pixel boundary it leaves hairlines of it,
        // and a sliver of stroke at the edge of a column flickers between it and nothing. A
        // pixel of that level may count as inked or not.
        auto worst = 0;
        for (int x = 300; x < 700; ++x)
        {
            const auto [looseTop, looseBottom] = extent (expected, x, 1);
            const auto [strictTop, strictBottom] = extent (expected, x, 2);
            const auto [top, bottom] = extent (actual, x, 1);
            const auto where = juce::String (name) + " column " + juce::String (x) + ": full stroke " + juce::String (looseTop) + ".." + juce::String (looseBottom)
                               + " (" + juce::String (strictTop) + ".." + juce::String (strictBottom) + " without its faintest ink), columns " + juce::String (top) + ".." + juce::String (bottom);

            if (looseTop < 0 || (strictTop < 0 && top < 0))
            {
                EXPECT_LT (top, 0) << where;
                continue;
            }

            ASSERT_GE (top, 0) << where;
            const auto topLimit = strictTop < 0 ? looseBottom : strictTop;
            const auto bottomLimit = strictTop < 0 ? looseTop : strictBottom;
            EXPECT_TRUE (top >= looseTop - 1 && top <= topLimit + 1) << where;
            EXPECT_TRUE (bottom >= bottomLimit - 1 && bottom <= looseBottom + 1) << where;
            worst = std::max ({ worst, looseTop - top, top - topLimit, bottomLimit - bottom, bottom - looseBottom });
        }

        std::printf ("  %-22s furthest edge beyond the full stroke's: %d px\n", name, worst);
    }
}

namespace quenrix::ui
{
    struct ScopeTraceTestAccess
    {
        static void takeShortcuts (ScopeTrace& trace, bool take) { trace.stroke.shortcuts = take; }

        // Gives the trace count columns, the first ones with these extents and the rest blank.
        static void setColumns (ScopeTrace& trace, int count, std::initializer_list<std::array<float, 4>> extents)
        {
            auto& columns = trace.stroke.result;
            columns.count = count;
            for (int column = 0; column < count; ++column)
            {
                const auto e = column < (int) extents.size() ? extents.begin()[column] : std::array<float, 4> { 1.0f, 1.0f, 0.0f, 0.0f };
                columns.reachTop[column] = e[0], columns.mainTop[column] = e[1], columns.mainBottom[column] = e[2], columns.reachBottom[column] = e[3];
            }
        }

        // Everything compute works out, as bytes.
        static std::vector<char> result (const ScopeTrace& trace)
        {
            const auto& columns = trace.stroke.columns();
            std::vector<char> bytes (sizeof (int) + 4 * sizeof (float) * ScopeTrace::maxColumns);
            auto* at = bytes.data();
            std::memcpy (at, &columns.count, sizeof (int));
            at += sizeof (int);

            for (const auto* extents : { columns.reachTop, columns.reachBottom, columns.mainTop, columns.mainBottom })
            {
                std::memcpy (at, extents, sizeof (float) * (size_t) columns.count);
                at += sizeof (float) * ScopeTrace::maxColumns;
            }

            return bytes;
        }
    };
} // namespace quenrix::ui

// The trace's shortcuts (the scan taking several samples at once, the exact pass passing over
// runs of points it would do nothing with) work out exactly what taking every sample alone works
// out: the same columns, bit for bit, for any signal, fill, position in the ring and width.
TEST (Traces, ShortcutsComputeWhatEverySampleAloneComputes)
{
    using Access = quenrix::ui::ScopeTraceTestAccess;
    constexpr int size = QuenrixAudioProcessor::ringBufferSize;
    juce::Random random (3);

    auto sineWithNoise = [&] (float level, float frequency, float noise)
    {
        std::vector<float> ring (size);
        for (int t = 0; t < size; ++t)
            ring[(size_t) t] = level * std::sin ((float) t * frequency) + noise * (random.nextFloat() * 2.0f - 1.0f);
        return ring;
    };

    auto withHoles = [&] (std::vector<float> ring)
    {
        for (const auto at : { 100, 20000, 20001, 40000 })
            ring[(size_t) at] = std::numeric_limits<float>::quiet_NaN();
        ring[30000] = std::numeric_limits<float>::infinity();
        ring[30500] = -std::numeric_limits<float>::infinity();
        return ring;
    };

    // A gentle triangle a pixel high with, now and then, one sample a fortieth of a pixel off
    // it: a lone mitred turn well inside what its column reaches whose tip, nearly three pixels
    // out, still widens it.
    auto hairpins = std::vector<float> (size);
    for (int t = 0; t < size; ++t)
        hairpins[(size_t) t] = ((float) std::abs (t % 200 - 100) * 0.01f + (t % 1000 == 50 ? 0.025f : 0.0f)) / 324.0f;

    auto steps = std::vector<float> (size);
    for (int t = 0; t < size; ++t)
        steps[(size_t) t] = (float) ((t / 700) % 5) * 0.2f - 0.4f;

    const std::pair<const char*, std::vector<float>> rings[] = {
        { "the scene's sine with noise", sineWithNoise (0.9f, 0.031f, 0.05f) },
        { "sine near full scale", signals::sine (size, 0.0021f, 0.97f) },
        { "slow sine", signals::sine (size, 0.00003f, 0.6f) },
        { "noise", signals::noise (size, 0.9f, 7) },
        { "quiet noise", signals::noise (size, 0.01f, 7) },
        { "dither", signals::noise (size, 0.0001f, 9) },
        { "silence", std::vector<float> (size, 0.0f) },
        { "steps", steps },
        { "lone hairpins", hairpins },
        { "drum hits", signals::drumHits (size, 9000, 0.9f) },
        { "beyond the screen", sineWithNoise (4.0f, 0.001f, 0.5f) },
        { "holes and infinities", withHoles (sineWithNoise (0.5f, 0.01f, 0.1f)) },
    };

    quenrix::ui::ScopeTrace plain, quick;
    Access::takeShortcuts (plain, false);
    Access::takeShortcuts (quick, true);

    for (const auto& [name, ring] : rings)
    {
        for (const auto fill : { size, size - 1, 40001, 1000, 515, 7, 3, 2 })
        {
            for (const auto width : { 1000, 1624, 700, 604 })
            {
                const auto writeIndex = random.nextInt (size);
                const auto centreY = width == 1000 ? 200.0f : 300.0f;
                plain.compute (ring.data(), size, writeIndex, fill, centreY, width);
                quick.compute (ring.data(), size, writeIndex, fill, centreY, width);
                ASSERT_EQ (Access::result (plain), Access::result (quick)) << name << ", " << fill << " samples, width " << width << ", write index " << writeIndex;
            }
        }
    }
}

// Rings whose traces reach every step of the blend: the scene's sine with noise (the noise from
// seed), a sine near full scale, loud and quiet noise, and a spike far beyond the screen.
static std::vector<std::vector<float>> blendTestRings (int seed)
{
    constexpr int size = QuenrixAudioProcessor::ringBufferSize;
    std::vector<float> sineWithNoise (size), tallSpike (size, 0.001f);
    juce::Random random (seed);
    for (int t = 0; t < size; ++t)
        sineWithNoise[(size_t) t] = 0.9f * std::sin ((float) t * 0.031f) + 0.05f * (random.nextFloat() * 2.0f - 1.0f);
    tallSpike[40000] = 1.5f;

    return { sineWithNoise, signals::sine (size, 0.0021f, 0.97f), signals::noise (size, 0.9f, 7), signals::noise (size, 0.01f, 7), tallSpike };
}

// Blending a trace straight into the display's pixels gives the pixels of filling its
// rectangles through the renderer's context, at every display scale, over any ground, for any
// signal.
TEST (Traces, BlendDrawsAsFill)
{
    constexpr int size = QuenrixAudioProcessor::ringBufferSize;
    const auto rings = blendTestRings (1);
    quenrix::ui::ScopeTrace trace;

    // Grounds of every colour, opaque and translucent, so that each blend step shows: noise, and
    // rows that repeat but where a speck lies in one, as the screens' ground repeats but for stars.
    for (const auto repeating : { false, true })
        for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
        {
            juce::Image ground (juce::Image::ARGB, (int) std::ceil (1000.0f * scale), (int) std::ceil (560.0f * scale), false);
            {
                const juce::Image::BitmapData pixels (ground, juce::Image::BitmapData::writeOnly);
                auto state = 0x9e3779b9u;
                for (int y = 0; y < ground.getHeight(); ++y)
                {
                    auto* row = reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y));
                    if (repeating)
                        state = 0x9e3779b9u;
                    for (int x = 0; x < ground.getWidth(); ++x)
                    {
                        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                        // Premultiplied: every component at most the alpha.
                        const auto alpha = (repeating ? x : y) % 7 == 0 ? (state >> 24) : 255u;
                        row[x] = (alpha << 24) | ((state & 0xffu) * alpha / 255u) << 16 | (((state >> 8) & 0xffu) * alpha / 255u) << 8 | (((state >> 16) & 0xffu) * alpha / 255u);
                    }
                    if (repeating && y % 5 == 0)
                        row[(y * 7919) % ground.getWidth()] = 0xff102030u;
                }
            }

            const auto device = juce::Rectangle<int> (300, 20, 400, 510).transformedBy (juce::AffineTransform::scale (scale));

            for (size_t r = 0; r < std::size (rings); ++r)
            {
                const auto colour = (r % 2 == 0 ? juce::Colours::green : juce::Colours::cyan).withAlpha ((juce::uint8) 0xcc);
                trace.compute (rings[r].data(), size, (int) r * 1000, size, 200.0f, 1000);

                auto filled = ground.createCopy(), blended = ground.createCopy();
                {
                    juce::Graphics g (filled);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (300, 20, 400, 510);
                    trace.fill (g, colour);
                }
                trace.blend (juce::Image::BitmapData (blended, device.getX(), device.getY(), device.getWidth(), device.getHeight(), juce::Image::BitmapData::readWrite), device.getPosition(), scale, colour);

                const juce::Image::BitmapData a (filled, juce::Image::BitmapData::readOnly), b (blended, juce::Image::BitmapData::readOnly), c (ground, juce::Image::BitmapData::readOnly);
                int differing = 0, inked = 0;
                for (int y = 0; y < ground.getHeight(); ++y)
                {
                    differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) ground.getWidth() * 4) != 0 ? 1 : 0;
                    inked += std::memcmp (c.getLinePointer (y), b.getLinePointer (y), (size_t) ground.getWidth() * 4) != 0 ? 1 : 0;
                }
                EXPECT_EQ (differing, 0) << "rows differing at scale " << scale << ", ring " << r << (repeating ? ", repeating rows" : "");
                EXPECT_GT (inked, 8) << "scale " << scale << ", ring " << r;

                // A row said to repeat the row above blends to it over the same ground.
                if (repeating)
                {
                    int repeated = 0, notRepeating = 0;
                    for (int row = 1; row < device.getHeight(); ++row)
                    {
                        const auto y = device.getY() + row;
                        if (! trace.repeatsRowAbove (row) || y % 5 == 0 || (y - 1) % 5 == 0)
                            continue;
                        ++repeated;
                        notRepeating += std::memcmp (b.getPixelPointer (device.getX(), y), b.getPixelPointer (device.getX(), y - 1), (size_t) device.getWidth() * 4) != 0 ? 1 : 0;
                    }
                    EXPECT_EQ (notRepeating, 0) << "rows said to repeat at scale " << scale << ", ring " << r;
                    EXPECT_GT (repeated, 0) << "scale " << scale << ", ring " << r;
                }
            }
        }
}

// At a fractional scale two columns share a display column, where their full and faint shades
// all end in one display row: the row below, with no source, must not be said to repeat it.
TEST (Traces, RowBelowSourcesThatAllEndTogetherDoesNotRepeat)
{
    using Access = quenrix::ui::ScopeTraceTestAccess;
    quenrix::ui::ScopeTrace trace;
    Access::setColumns (trace, 400, { { 100.0f, 100.3f, 110.7f, 111.0f }, { 100.0f, 100.3f, 110.7f, 111.0f } });

    // Display column 451 at scale 1.5 holds the right part of column 0 and the left of column 1.
    juce::Image column (juce::Image::ARGB, 1, 200, true);
    const juce::Image::BitmapData pixels (column, juce::Image::BitmapData::readWrite);
    trace.blend (pixels, { 451, 0 }, 1.5f, juce::Colours::green.withAlpha ((juce::uint8) 0xcc));

    int said = 0;
    for (int row = 1; row < pixels.height; ++row)
        if (trace.repeatsRowAbove (row))
        {
            ++said;
            EXPECT_EQ (column.getPixelAt (0, row), column.getPixelAt (0, row - 1)) << "row " << row;
        }
    EXPECT_GT (said, 100);
    EXPECT_NE (column.getPixelAt (0, 166), column.getPixelAt (0, 167));
}

// Two traces blended in bands as the editor blends them, the second over the first, skipping and
// then copying the rows that repeat the row above, give the pixels of filling both traces'
// rectangles through the renderer's context, at every display scale, over grounds that reach
// each kept result (noise, rows that repeat but for specks, one opaque colour).
TEST (Traces, BandsBlendAsFill)
{
    constexpr int size = QuenrixAudioProcessor::ringBufferSize;
    const auto rings = blendTestRings (5);

    enum class Ground
    {
        noise,
        repeating,
        black
    };

    auto makeGround = [] (Ground kind, int width, int height)
    {
        juce::Image ground (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData pixels (ground, juce::Image::BitmapData::writeOnly);
        auto state = 0x9e3779b9u;
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y));
            if (kind == Ground::repeating)
                state = 0x9e3779b9u;
            for (int x = 0; x < width; ++x)
            {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                const auto alpha = (kind == Ground::repeating ? x : y) % 7 == 0 ? (state >> 24) : 255u;
                row[x] = kind == Ground::black ? 0xff000000u : (alpha << 24) | ((state & 0xffu) * alpha / 255u) << 16 | (((state >> 8) & 0xffu) * alpha / 255u) << 8 | (((state >> 16) & 0xffu) * alpha / 255u);
            }
            if (kind == Ground::repeating && y % 5 == 0)
                row[(y * 7919) % width] = 0xff102030u;
        }
        return ground;
    };

    quenrix::ui::ScopeTrace traces[2];
    const juce::Colour colours[] = { juce::Colours::green.withAlpha ((juce::uint8) 0xcc), juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc) };

    for (const auto kind : { Ground::noise, Ground::repeating, Ground::black })
        for (const auto scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f })
        {
            auto ground = makeGround (kind, (int) std::ceil (1000.0f * scale), (int) std::ceil (560.0f * scale));
            const auto device = juce::Rectangle<int> (300, 20, 400, 510).transformedBy (juce::AffineTransform::scale (scale));

            for (size_t r = 0; r < std::size (rings); ++r)
            {
                traces[0].compute (rings[r].data(), size, (int) r * 1000, size, 200.0f, 1000);
                traces[1].compute (rings[(r + 1) % std::size (rings)].data(), size, 0, size - (int) r * 9000, 300.0f, 1000);

                auto filled = ground.createCopy();
                {
                    juce::Graphics g (filled);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (300, 20, 400, 510);
                    for (int screen = 0; screen < 2; ++screen)
                        traces[screen].fill (g, colours[screen]);
                }

                auto blended = ground.createCopy();
                int skippedCount = 0;
                {
                    const juce::Image::BitmapData pixels (blended, device.getX(), device.getY(), device.getWidth(), device.getHeight(), juce::Image::BitmapData::readWrite);
                    for (int screen = 0; screen < 2; ++screen)
                        traces[screen].beginBlend (pixels, device.getPosition(), scale, colours[screen]);

                    std::vector<std::uint8_t> skipped ((size_t) pixels.height, 0);
                    const juce::Image::BitmapData original (ground, device.getX(), device.getY(), device.getWidth(), device.getHeight(), juce::Image::BitmapData::readOnly);
                    for (int row = 1; row < pixels.height; ++row)
                        skipped[(size_t) row] = std::memcmp (original.getLinePointer (row), original.getLinePointer (row - 1), (size_t) pixels.width * 4) == 0
                                                && traces[0].repeatsRowAbove (row) && traces[1].repeatsRowAbove (row);
                    skippedCount = (int) std::count (skipped.begin(), skipped.end(), 1);

                    for (int bandStart = 0; bandStart < pixels.height; bandStart += 37)
                    {
                        const auto bandEnd = std::min (pixels.height, bandStart + 37);
                        for (auto& trace : traces)
                            trace.blendRowsBelow (pixels, bandEnd, skipped.data());
                        for (auto row = bandStart; row < bandEnd; ++row)
                            if (skipped[(size_t) row] != 0)
                                std::memcpy (pixels.getLinePointer (row), pixels.getLinePointer (row - 1), (size_t) pixels.width * 4);
                    }
                }

                const juce::Image::BitmapData a (blended, juce::Image::BitmapData::readOnly), b (filled, juce::Image::BitmapData::readOnly), c (ground, juce::Image::BitmapData::readOnly);
                int differing = 0, inked = 0;
                for (int y = 0; y < ground.getHeight(); ++y)
                {
                    differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) ground.getWidth() * 4) != 0 ? 1 : 0;
                    inked += std::memcmp (c.getLinePointer (y), a.getLinePointer (y), (size_t) ground.getWidth() * 4) != 0 ? 1 : 0;
                }
                const auto where = juce::String ("scale ") + juce::String (scale) + ", rings " + juce::String ((int) r) + ", ground " + juce::String ((int) kind);
                EXPECT_EQ (differing, 0) << "rows differing, " << where;
                EXPECT_GT (inked, 100) << where;
                if (kind != Ground::noise)
                {
                    EXPECT_GT (skippedCount, 0) << where;
                }
            }
        }
}

// Open and close the editor over and over while the audio thread writes the rings.
TEST (EditorLifetime, OpenCloseWhileAudioRuns)
{
    QuenrixAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        auto signal = signals::drumHits (256, 100, 0.8f);
        while (running.load())
        {
            block.copyFrom (0, 0, signal.data(), 256);
            block.copyFrom (1, 0, signal.data(), 256);
            processor.processBlock (block, midi);
        } });

    for (int i = 0; i < 40; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Image image (juce::Image::ARGB, 1000, 1000, true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        pumpMessages (i % 5 == 0 ? 60 : 1); // let timers fire
    }

    // Timer callbacks queued for closed editors must not reach them.
    pumpMessages (120);
    running = false;
    audio.join();
    EXPECT_GT (processor.afterFillCount.load(), 0);
}
