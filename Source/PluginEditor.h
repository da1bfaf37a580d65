// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "ui/FramePainter.h"
#include "ui/LookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The cockpit window: three knobs on the cockpit's screens, the MID/SIDE switches with their
// lamp, before/after oscilloscope traces and a twinkling sky.
class QuenrixAudioProcessorEditor : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    explicit QuenrixAudioProcessorEditor (QuenrixAudioProcessor&);
    ~QuenrixAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    using Star = quenrix::ui::Star;

    // Flat, square-cornered mode buttons.
    class SquareButtonLnf : public juce::LookAndFeel_V4
    {
    public:
        ~SquareButtonLnf() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

private:
    void timerCallback() override;
    void toggleMode (int mode, juce::Colour lampColour, juce::Button& otherButton);
    void showLamp (juce::Colour);
    void paintTitle (juce::Graphics&);

    friend struct EditorTestAccess;

    QuenrixAudioProcessor& audioProcessor;
    juce::Image backgroundImage;

    juce::Slider attackSlider;
    juce::Label attackLabel;
    juce::Slider sustainSlider;
    juce::Label sustainLabel;
    juce::Slider mixSlider;
    juce::Label mixLabel;

    juce::TextButton midButton { "MID" };
    juce::TextButton sideButton { "SIDE" };
    juce::Label modeIndicator;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attackAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sustainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;

    std::vector<Star> stars;

    juce::Typeface::Ptr digitalTypeface;
    DsLabelLnf dsLabelLnf;
    SquareButtonLnf squareButtonLnf;
    std::unique_ptr<DigitalSliderLnf> digitalSliderLnf;

    // Paints all under the title: the sky, and the screens when new signal has arrived.
    quenrix::ui::FramePainter framePainter { *this, backgroundImage, stars };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenrixAudioProcessorEditor)
};
