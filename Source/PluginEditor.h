// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "ui/LookAndFeels.h"
#include "ui/ScopeTrace.h"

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

    struct Star
    {
        float x, y, size, phase, speed;
    };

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
    void paintBackdrop (juce::Graphics&);
    // The picture, the stars and the screens' captions: all a frame shows under the traces.
    void paintSky (juce::Graphics&);
    void paintStarsAndCaptions (juce::Graphics&);
    // Writes what paintBackdrop paints into rows [firstRow, endRow) of a band of display pixels
    // whose top-left pixel lies at origin, straight from the composed picture; false (and nothing
    // written) where the picture is not composed for this frame's display or does not cover them.
    // Rows flagged in skipped are left as they are.
    bool copyBackdrop (const juce::Image::BitmapData& pixels, juce::Point<int> origin, int firstRow, int endRow, float scale, const std::uint8_t* skipped);
    // The first display row the composed picture's pixels are copied from (above it, the ground).
    int composedPictureRow() const;
    // Flags the rows of the screens' display pixels (from origin on, width wide) on which a star,
    // a caption or a centre line may leave ink.
    void findInkedRows (juce::Point<int> origin, int width, int rows, float scale);
    void composeScreens (float scale);
    // The centre lines and the traces, clipped to the screens: the traces blended into pixels,
    // the screens' display pixels from origin on, or without them filled through the context.
    void drawScreens (juce::Graphics&, const juce::Image::BitmapData* pixels, juce::Point<int> origin, float scale);
    // The sky and the screens, a band of rows at a time, the traces blended into the screens'
    // display pixels (from origin on) in place.
    void paintSkyAndScreensInBands (juce::Graphics&, const juce::Image::BitmapData& pixels, juce::Point<int> origin, float scale);
    // The rows between which paintSkyAndScreensInBands paints its bands, none if it cannot.
    std::vector<int> findBandCuts (float scale, int screensPixelWidth) const;
    void computeTraces();
    void drawCentreLine (juce::Graphics&, int screen);
    void paintTitle (juce::Graphics&);
    // Where the two oscilloscope screens draw their traces and centre lines.
    juce::Rectangle<int> getScreensArea() const;
    // The screens with the captions that reach into them and any star across its edge: what
    // composeScreens composes.
    juce::Rectangle<int> getScreensBox() const;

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

    // The picture composed onto the black ground once, at the display's resolution, so that a
    // frame copies opaque pixels: scaling and blending the whole picture costs more than the
    // rest of the frame together.
    juce::Image composedBackground, composedFrom;
    juce::Rectangle<int> composedArea;
    float composedScale = 0.0f;
    int composedTop = 0; // the top of the picture's rows (above them lies bare ground)

    // By display row, whether the composed picture's row equals the row above between the
    // screens' sides (the display columns in repeatedColumns).
    std::vector<std::uint8_t> composedRepeats;
    juce::Range<int> repeatedColumns;

    // By row of the screens' display pixels: where a star, a caption or a centre line may leave
    // ink, and which rows a frame copies from the row above instead of painting them.
    std::vector<std::uint8_t> inkedRows, skippedRows;

    // The screens and what lies under them, composed at the display's resolution for each frame
    // that shows traces, and the working space of the two traces (before and after).
    juce::Image screensImage;
    quenrix::ui::ScopeTrace traces[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenrixAudioProcessorEditor)
};
