// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Look-and-feel of the three captions: answers every font request with the digital face.
class DsLabelLnf : public juce::LookAndFeel_V4
{
public:
    ~DsLabelLnf() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Typeface::Ptr typeface;
};

// Look-and-feel of the three knobs: their value boxes read like seven-segment displays.
class DigitalSliderLnf : public juce::LookAndFeel_V4
{
public:
    explicit DigitalSliderLnf (juce::Typeface::Ptr typefaceToUse);
    ~DigitalSliderLnf() override;

    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    juce::Typeface::Ptr typeface;
};
