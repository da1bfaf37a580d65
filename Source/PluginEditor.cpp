#include "PluginEditor.h"

#include "BinaryData.h"

#include <atomic>
#include <cmath>

//==============================================================================
DsLabelLnf::~DsLabelLnf() = default;

juce::Typeface::Ptr DsLabelLnf::getTypefaceForFont (const juce::Font&) { return typeface; }

//==============================================================================
DigitalSliderLnf::DigitalSliderLnf (juce::Typeface::Ptr typefaceToUse)
    : typeface (std::move (typefaceToUse))
{
}

DigitalSliderLnf::~DigitalSliderLnf() = default;

juce::Label* DigitalSliderLnf::createSliderTextBox (juce::Slider&)
{
    auto* box = new juce::Label();
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::textColourId, juce::Colour::fromString ("FF6E7070"));
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    juce::Font font (juce::FontOptions().withTypeface (typeface).withHeight (22.0f));
    font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);
    box->setFont (font);
    return box;
}

//==============================================================================
QuenrixAudioProcessorEditor::SquareButtonLnf::~SquareButtonLnf() = default;

void QuenrixAudioProcessorEditor::SquareButtonLnf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.1f);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}

//==============================================================================
QuenrixAudioProcessorEditor::QuenrixAudioProcessorEditor (QuenrixAudioProcessor& p)
    : AudioProcessorEditor (p)
    , audioProcessor (p)
{
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size);

    const std::pair<juce::Slider*, const char*> knobs[] = { { &attackSlider, "attack" }, { &sustainSlider, "sustain" }, { &mixSlider, "mix" } };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>* attachments[] = { &attackAttachment, &sustainAttachment, &mixAttachment };

    for (size_t i = 0; i < 3; ++i)
    {
        auto& slider = *knobs[i].first;
        slider.setSliderStyle (juce::Slider::Rotary);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 25);
        addAndMakeVisible (slider);
        *attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.parameters, knobs[i].second, slider);
    }

    const std::tuple<juce::Label*, juce::Slider*, const char*> captions[] = { { &attackLabel, &attackSlider, "Attack" }, { &sustainLabel, &sustainSlider, "Sustain" }, { &mixLabel, &mixSlider, "Dry/Wet" } };

    for (const auto& [label, slider, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->attachToComponent (slider, false);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff6e7070));
        addAndMakeVisible (*label);
    }

    addAndMakeVisible (midButton);
    midButton.setBounds (92, 761, 40, 25);
    midButton.setButtonText ("MID");
    midButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1d1f1d));
    midButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    midButton.setLookAndFeel (&squareButtonLnf);
    midButton.onClick = [this]
    { toggleMode (1, juce::Colours::red, sideButton); };

    addAndMakeVisible (sideButton);
    sideButton.setBounds (862, 761, 40, 25);
    sideButton.setButtonText ("SIDE");
    sideButton.setLookAndFeel (&squareButtonLnf);
    sideButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1d1f1d));
    sideButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    sideButton.onClick = [this]
    { toggleMode (2, juce::Colours::blue, midButton); };

    modeIndicator.setBounds (902, 575, 7, 7);
    modeIndicator.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    modeIndicator.setVisible (false);
    addChildComponent (modeIndicator);

    setSize (1000, 1000);

    digitalTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_0, (size_t) BinaryData::temp_binary_data_0Size);
    dsLabelLnf.typeface = digitalTypeface;

    for (auto* label : { &attackLabel, &sustainLabel, &mixLabel })
        label->setLookAndFeel (&dsLabelLnf);

    juce::Font captionFont (juce::FontOptions().withTypeface (digitalTypeface).withHeight (25.0f));
    captionFont.setStyleFlags (captionFont.getStyleFlags() | juce::Font::bold);

    for (auto* label : { &attackLabel, &sustainLabel, &mixLabel })
        label->setFont (captionFont);

    digitalSliderLnf = std::make_unique<DigitalSliderLnf> (digitalTypeface);

    for (auto* slider : { &attackSlider, &sustainSlider, &mixSlider })
        slider->setLookAndFeel (digitalSliderLnf.get());

    juce::Random random;
    const auto width = (float) getWidth(), height = (float) getHeight();
    stars.reserve (150);

    for (int i = 0; i < 150; ++i)
    {
        const auto r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat(), r4 = random.nextFloat(), r5 = random.nextFloat();
        stars.push_back ({ r1 * width, r2 * (height * 0.5f), r3 * 1.5f + 0.5f, r4 * 6.2831855f, r5 * 2.0f + 0.5f });
    }

    startTimer (50);
}

QuenrixAudioProcessorEditor::~QuenrixAudioProcessorEditor()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &attackLabel, &sustainLabel, &mixLabel, &midButton, &sideButton, &attackSlider, &sustainSlider, &mixSlider })
        c->setLookAndFeel (nullptr);

    digitalSliderLnf.reset();
}

// A mode button switches its own mode on, or off again when it is already on.
void QuenrixAudioProcessorEditor::toggleMode (int mode, juce::Colour lampColour, juce::Button& otherButton)
{
    if (audioProcessor.processingMode.load (std::memory_order_relaxed) == mode)
    {
        audioProcessor.processingMode.store (0, std::memory_order_relaxed);
        showLamp (juce::Colours::transparentBlack);
    }
    else
    {
        audioProcessor.processingMode.store (mode, std::memory_order_relaxed);
        otherButton.setToggleState (false, juce::dontSendNotification);
        showLamp (lampColour);
    }
}

void QuenrixAudioProcessorEditor::showLamp (juce::Colour colour)
{
    modeIndicator.setColour (juce::Label::backgroundColourId, colour);
    modeIndicator.setVisible (colour != juce::Colours::transparentBlack);
    modeIndicator.repaint();
}

void QuenrixAudioProcessorEditor::resized()
{
    attackSlider.setBounds (173, 590, 100, 100);
    mixSlider.setBounds (433, 590, 100, 100);
    sustainSlider.setBounds (703, 590, 100, 100);
}

void QuenrixAudioProcessorEditor::timerCallback()
{
    for (auto& star : stars)
        star.phase += star.speed * 0.05f;

    repaint();
}

//==============================================================================
void QuenrixAudioProcessorEditor::drawTrace (juce::Graphics& g, const float* ring, int writeIndex, int fillCount, float centreY, int width)
{
    if (fillCount < 2)
        return;

    constexpr int ringSize = QuenrixAudioProcessor::ringBufferSize;
    const auto n = juce::jmin (fillCount, ringSize);
    const auto d = (float) (n - 1);
    const auto wd = (float) (width - 600);

    // The lowest and highest y the polyline through every sample reaches in each quarter-pixel
    // strip of x, joined across strip edges where a segment crosses them.
    constexpr int stripsPerPixel = 4;
    constexpr int maxStrips = 8192;
    const auto strips = juce::jlimit (0, maxStrips, stripsPerPixel * (width - 600) + stripsPerPixel);
    float top[maxStrips], bottom[maxStrips];
    std::fill (top, top + strips, std::numeric_limits<float>::max());
    std::fill (bottom, bottom + strips, std::numeric_limits<float>::lowest());

    auto include = [&] (int strip, float y)
    {
        if (strip >= 0 && strip < strips)
        {
            top[strip] = juce::jmin (top[strip], y);
            bottom[strip] = juce::jmax (bottom[strip], y);
        }
    };

    auto q = writeIndex + ringSize - 1;
    auto previousX = 0.0f, previousY = 0.0f;
    auto previousStrip = 0;

    for (int i = 0; i < n; ++i, --q)
    {
        const auto s = std::atomic_ref<float> (const_cast<float&> (ring[q & (ringSize - 1)])).load (std::memory_order_relaxed);
        const auto x = ((float) i / d) * wd + 300.0f;
        const auto y = (s * -360.0f) * 0.9f + centreY;
        const auto strip = (int) std::floor ((x - 300.0f) * (float) stripsPerPixel);
        include (strip, y);

        if (i > 0)
        {
            for (auto edge = previousStrip + 1; edge <= strip; ++edge)
            {
                const auto edgeX = 300.0f + (float) edge / (float) stripsPerPixel;
                const auto yAtEdge = previousY + (y - previousY) * ((edgeX - previousX) / (x - previousX));
                include (edge - 1, yAtEdge);
                include (edge, yAtEdge);
            }
        }

        previousX = x;
        previousY = y;
        previousStrip = strip;
    }

    // A 1.5-pixel stroke reaches 0.75 pixels sideways and up and down, so a line within a
    // quarter pixel of a column's edge still covers most of the column beside it: each pixel
    // column is inked over what the polyline does from a quarter pixel before it to a quarter
    // pixel after it, widened by 0.75 pixels above and below.
    const auto halfWidth = 0.75f;

    for (int column = 0; column * stripsPerPixel < strips; ++column)
    {
        auto columnTop = std::numeric_limits<float>::max();
        auto columnBottom = std::numeric_limits<float>::lowest();
        const auto firstStrip = column * stripsPerPixel - 1, lastStrip = (column + 1) * stripsPerPixel;

        for (auto strip = juce::jmax (0, firstStrip); strip <= juce::jmin (strips - 1, lastStrip); ++strip)
        {
            columnTop = juce::jmin (columnTop, top[strip]);
            columnBottom = juce::jmax (columnBottom, bottom[strip]);
        }

        if (columnTop <= columnBottom)
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom ((float) (column + 300), columnTop - halfWidth, (float) (column + 301), columnBottom + halfWidth));
    }
}

void QuenrixAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (juce::Colours::black);

    if (backgroundImage.isValid())
    {
        const auto iw = backgroundImage.getWidth(), ih = backgroundImage.getHeight();
        const auto w = (int) (iw / 1.5), h = (int) (ih / 1.5);
        const auto x = (width - w) / 2, y = height - h;

        // At unit scale the picture is blitted from a copy scaled once; the result is the same.
        if (juce::exactlyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
        {
            if (scaledFrom != backgroundImage || scaledBackground.getWidth() != w || scaledBackground.getHeight() != h)
            {
                scaledFrom = backgroundImage;
                scaledBackground = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
                juce::Graphics sg (scaledBackground);
                sg.drawImage (backgroundImage, 0, 0, w, h, 0, 0, iw, ih, false);
            }

            g.drawImageAt (scaledBackground, x, y);
        }
        else
        {
            g.drawImage (backgroundImage, x, y, w, h, 0, 0, iw, ih, false);
        }
    }

    for (const auto& star : stars)
    {
        const auto alpha = (std::sin (star.phase) * 0.3f + 0.7f) * 0.5f;
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (star.x, star.y, star.size, star.size);
    }

    const juce::Font captionFont (juce::FontOptions ("Consolas", 14.0f, juce::Font::bold));
    g.setColour (juce::Colours::green.withAlpha ((juce::uint8) 0xcc));
    g.setFont (captionFont);
    g.drawText ("Before Processing", juce::Rectangle<float> (180.0f, 190.0f, 200.0f, 20.0f), juce::Justification::left, true);
    g.setColour (juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc));
    g.drawText ("After Processing", juce::Rectangle<float> (180.0f, 290.0f, 200.0f, 20.0f), juce::Justification::left, true);

    if (audioProcessor.newDataAvailable.load())
    {
        const auto* afterSamples = audioProcessor.afterRingBuffer.getReadPointer (0);
        const auto* beforeSamples = audioProcessor.beforeRingBuffer.getReadPointer (0);
        const auto beforeIndex = audioProcessor.beforeWriteIndex.load();
        const auto afterIndex = audioProcessor.afterWriteIndex.load();
        const auto beforeCount = audioProcessor.beforeFillCount.load();
        const auto afterCount = audioProcessor.afterFillCount.load();

        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (300, 20, width - 600, 510);

            g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
            if (width - 300 > 300)
                g.drawHorizontalLine (200, 300.0f, (float) (width - 300));

            g.setColour (juce::Colours::green.withAlpha ((juce::uint8) 0xcc));
            drawTrace (g, beforeSamples, beforeIndex, beforeCount, 200.0f, width);

            g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x4c));
            if (width - 300 > 300)
                g.drawHorizontalLine (300, 300.0f, (float) (width - 300));

            g.setColour (juce::Colours::cyan.withAlpha ((juce::uint8) 0xcc));
            drawTrace (g, afterSamples, afterIndex, afterCount, 300.0f, width);

            audioProcessor.newDataAvailable.exchange (false);
        }
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::FontOptions ("Consolas", 15.0f, juce::Font::bold)));
    g.drawFittedText ("Quenrix Transient Designer", juce::Rectangle<int> (10, 10, width - 20, 20), juce::Justification::centred, 1);
}
