// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

#include "BinaryData.h"

#include <algorithm>
#include <atomic>

namespace
{
    // Where the title is written.
    juce::Rectangle<int> titleBox (int width)
    {
        return { 10, 10, width - 20, 20 };
    }
} // namespace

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

    // Every pixel is painted opaque (the ground is black), so the window under the editor is
    // neither painted nor cleared first.
    setOpaque (true);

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

    // A tick changes only the stars and the screens; everything else repaints itself when it
    // changes (a knob, a button, the host uncovering the window). Repainting just those leaves
    // the pixels of a whole repaint on screen for a fraction of the work at any display scale:
    // EditorFixture.TickRepaintsWhatChanges pins it. The window puts the boxes of stars near one
    // another to the X server together.
    const auto screens = framePainter.getScreensArea();

    for (const auto& star : stars)
    {
        const auto box = juce::Rectangle<float> (star.x, star.y, star.size, star.size).getSmallestIntegerContainer();

        if (! screens.contains (box))
            repaint (box);
    }

    repaint (screens);

    // The screens and the stars reach into the captions and the title, which are repainted whole:
    // a glyph cut by the edge of a repaint comes out up to a level apart where it is cut.
    for (const auto box : { quenrix::ui::FramePainter::getCaptionBox (0).getSmallestIntegerContainer(), quenrix::ui::FramePainter::getCaptionBox (1).getSmallestIntegerContainer(), titleBox (getWidth()) })
        repaint (box);
}

// A frame draws the sky (the black ground, the cockpit picture, the stars and the two screens'
// captions), then, when new signal has arrived, the screens' centre lines and the traces of
// what came in and what went out, and last the title. Every paint lowers the flag, also one for
// another part of the window (behind a knob that repaints itself).
void QuenrixAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (audioProcessor.newDataAvailable.load())
    {
        const quenrix::ui::CaptureRing before { audioProcessor.beforeRingBuffer, QuenrixAudioProcessor::ringBufferSize, audioProcessor.beforeWriteIndex, audioProcessor.beforeFillCount };
        const quenrix::ui::CaptureRing after { audioProcessor.afterRingBuffer, QuenrixAudioProcessor::ringBufferSize, audioProcessor.afterWriteIndex, audioProcessor.afterFillCount };
        framePainter.paintSkyAndScreens (g, before, after);
        audioProcessor.newDataAvailable.exchange (false);
    }
    else
    {
        framePainter.paintSky (g);
    }

    paintTitle (g);
}

void QuenrixAudioProcessorEditor::paintTitle (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::FontOptions ("Consolas", 15.0f, juce::Font::bold)));
    g.drawFittedText ("Quenrix Transient Designer", titleBox (getWidth()), juce::Justification::centred, 1);
}
