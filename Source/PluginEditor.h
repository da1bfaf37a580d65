#pragma once

#include "PluginProcessor.h"

class QuenrixAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit QuenrixAudioProcessorEditor (QuenrixAudioProcessor& p) : GenericAudioProcessorEditor (p) {}
};
