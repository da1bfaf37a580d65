// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's look-and-feels: the captions' and knobs' digital face, and the flat mode
// buttons (a class nested in the editor).

#include "LookAndFeels.h"
#include "PluginEditor.h"

//==============================================================================
DsLabelLnf::~DsLabelLnf() = default;

// Ignores the requested font altogether, so its name and style have no effect on the face. The
// public typeface field has to be filled before captions are drawn.
juce::Typeface::Ptr DsLabelLnf::getTypefaceForFont (const juce::Font&) { return typeface; }

//==============================================================================
DigitalSliderLnf::DigitalSliderLnf (juce::Typeface::Ptr typefaceToUse)
    : typeface (std::move (typefaceToUse))
{
}

DigitalSliderLnf::~DigitalSliderLnf() = default;

// The slider that asks for the box takes ownership of it, hence the plain new.
juce::Label* DigitalSliderLnf::createSliderTextBox (juce::Slider&)
{
    auto* box = new juce::Label();
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::textColourId, juce::Colour::fromString ("FF6E7070"));
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    juce::Font font (juce::FontOptions().withTypeface (typeface).withHeight (22.0f));
    // Adds bold to whatever style flags the font already has instead of replacing them.
    font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);
    box->setFont (font);
    return box;
}

//==============================================================================
QuenrixAudioProcessorEditor::SquareButtonLnf::~SquareButtonLnf() = default;

// Fills the whole bounds flat, without outline or rounded corners.
void QuenrixAudioProcessorEditor::SquareButtonLnf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;

    // A pressed button is usually highlighted too, so the pressed state is tested first and wins.
    // A component of 120 becomes about 100 when pressed and about 132 when highlighted.
    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.1f);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}
