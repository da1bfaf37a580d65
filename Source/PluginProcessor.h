// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The transient designer's audio engine: three parameters, a two-slot transient shaper,
// left/right or mid/side routing, and two capture rings that feed the editor's screens.
class QuenrixAudioProcessor : public juce::AudioProcessor
{
public:
    QuenrixAudioProcessor();
    ~QuenrixAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Shapes channel startChannel and, if present, startChannel + 1 of buffer in place,
    // each with the state slot of its index.
    void processStereoChannels (juce::AudioBuffer<float>& buffer, float attack, float sustain, float mix, int numSamples, int startChannel);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static constexpr int ringBufferSize = 65536;

    // Cross-thread members. processingMode is written by the editor and read once per block:
    // it publishes no other data, so relaxed ordering is enough. The ring indices, counts and
    // the flag are published with sequentially consistent exchanges so that a reader that sees
    // the flag raised also sees the samples and indices written before it. Ring samples are
    // read and written as relaxed 32-bit atomics (std::atomic_ref), which keeps them free of
    // data races without costing anything on x86-64.
    std::atomic<int> processingMode { 0 };
    std::atomic<bool> newDataAvailable { false };
    juce::AudioBuffer<float> afterRingBuffer;
    std::atomic<int> afterWriteIndex { 0 };
    juce::AudioBuffer<float> beforeRingBuffer;
    std::atomic<int> beforeWriteIndex { 0 };
    std::atomic<int> beforeFillCount { 0 };
    std::atomic<int> afterFillCount { 0 };

    juce::AudioProcessorValueTreeState parameters;

    // Audio-thread state.
    float inputLevel = 0.0f;
    float fastEnvelope[2] { 0.0f, 0.0f };
    float slowEnvelope[2] { 0.0f, 0.0f };
    float smoothedGain[2] { 1.0f, 1.0f };
    int sustainCounter[2] { 0, 0 };
    int sustainHoldSamples = 800;

private:
    void writeToRing (juce::AudioBuffer<float>& ring, std::atomic<int>& writeIndex, std::atomic<int>& fillCount, const float* source, int numSamples);

    // Scratch for the mid and side components, sized in prepareToPlay so that the audio
    // thread never allocates; larger host blocks are processed through it in slices.
    juce::AudioBuffer<float> midSideBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenrixAudioProcessor)
};
