// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "dsp/Level.h"
#include "dsp/Shaper.h"
#include "state/StateReader.h"

#include <cmath>
#include <vector>

// Shapes the attack and sustain of mono or stereo audio in place, and records the first channel
// before and after shaping for another thread to read. Each block reads the parameters once, then
// goes to the shaper either directly as left and right or through a mid/side scratch buffer.
// Envelope state persists between blocks in per-channel arrays, which are lent to the shaper and
// copied back after each call. prepareToPlay must run before the rings and the scratch have
// storage. State saving and restoring goes through the parameter tree.
QuenrixAudioProcessor::QuenrixAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
}

QuenrixAudioProcessor::~QuenrixAudioProcessor() = default;

// Static, because the constructor calls it to build the parameters member. The IDs must match the
// strings processBlock looks up: an unknown ID yields a null pointer there, which is dereferenced
// at once.
juce::AudioProcessorValueTreeState::ParameterLayout QuenrixAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "attack", 0 }, "Attack", 0.0f, 100.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "sustain", 0 }, "Sustain", 0.0f, 100.0f, 0.0f));
    // At the default of 0 the dry share is 1 and the shaped share 0, so finite input comes out
    // unchanged, though the envelopes still run.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 0 }, "Mix", 0.0f, 100.0f, 0.0f));
    return layout;
}

const juce::String QuenrixAudioProcessor::getName() const { return "Quenrix_Demo"; }

//==============================================================================
static void clearRing (juce::AudioBuffer<float>& ring)
{
    // The editor may be reading while the host re-prepares us: zero with atomic stores.
    auto* samples = ring.getWritePointer (0);

    for (int i = 0; i < ring.getNumSamples(); ++i)
        std::atomic_ref<float> (samples[i]).store (0.0f, std::memory_order_relaxed);
}

void QuenrixAudioProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    // Only the first call allocates, since JUCE does nothing when the size is unchanged. Old
    // samples would therefore survive a second prepare without the explicit clearing.
    beforeRingBuffer.setSize (1, ringBufferSize);
    clearRing (beforeRingBuffer);
    beforeWriteIndex.exchange (0);

    afterRingBuffer.setSize (1, ringBufferSize);
    clearRing (afterRingBuffer);
    afterWriteIndex.exchange (0);

    // The contents need no clearing, because each slice fills the scratch before reading it. The
    // minimum of one sample keeps the slice loop advancing even if the host announces a block size
    // of 0.
    midSideBuffer.setSize (2, juce::jmax (1, maximumExpectedSamplesPerBlock), false, false, true);
}

void QuenrixAudioProcessor::releaseResources() {}

void QuenrixAudioProcessor::writeToRing (juce::AudioBuffer<float>& ring, std::atomic<int>& writeIndex, std::atomic<int>& fillCount, const float* source, int numSamples)
{
    auto* dest = ring.getWritePointer (0);
    auto position = writeIndex.load (std::memory_order_relaxed); // only this thread writes it
    const auto count = juce::jmax (0, numSamples);

    // Of a block longer than the ring only its last ringBufferSize samples survive.
    const auto skipped = juce::jmax (0, count - ringBufferSize);
    position = (position + skipped) & (ringBufferSize - 1);

    // In runs of consecutive slots, at most two when the block fits the ring: the wrap is
    // worked out once a run instead of once a sample.
    for (int i = skipped; i < count;)
    {
        const auto run = juce::jmin (count - i, ringBufferSize - position);

#pragma GCC unroll 8
        for (int k = 0; k < run; ++k)
            std::atomic_ref<float> (dest[position + k]).store (source[i + k], std::memory_order_relaxed);

        i += run;
        position = (position + run) & (ringBufferSize - 1);
    }

    writeIndex.exchange (position);
    const auto filled = juce::jmin ((juce::int64) fillCount.load() + count, (juce::int64) ringBufferSize);
    fillCount.exchange ((int) filled);
}

// The sum over the channels, in order, of the framework's getRMSLevel from sample 0, with the
// first two channels' squares added up in one pass of the same arithmetic.
static float sumOfRmsLevels (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    if (numSamples <= 0 || buffer.hasBeenCleared())
        return 0.0f;

    auto leftSum = 0.0, rightSum = 0.0;
    quenrix::dsp::addSquares (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples, leftSum, rightSum);

    auto levelSum = 0.0f;
    levelSum += static_cast<float> (std::sqrt (leftSum / numSamples));
    levelSum += static_cast<float> (std::sqrt (rightSum / numSamples));

    for (int channel = 2; channel < numChannels; ++channel)
        levelSum += buffer.getRMSLevel (channel, 0, numSamples);

    return levelSum;
}

void QuenrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    const auto attack = parameters.getRawParameterValue ("attack")->load();
    const auto sustain = parameters.getRawParameterValue ("sustain")->load();
    const auto mix = parameters.getRawParameterValue ("mix")->load();

    if (numChannels < 2)
    {
        processStereoChannels (buffer, attack, sustain, mix, numSamples, 0);
        return;
    }

    const auto average = sumOfRmsLevels (buffer, numChannels, numSamples) / (float) numChannels;

    if (average > inputLevel)
        inputLevel = average * 0.4f + inputLevel * 0.6f;
    else
        inputLevel = average * 0.01f + inputLevel * 0.99f;

    // A non-finite block would otherwise freeze the level for good.
    if (! std::isfinite (inputLevel))
        inputLevel = 0.0f;

    // Unprepared rings have no storage; hosts always prepare first, but never write through null.
    const auto ringsReady = beforeRingBuffer.getNumChannels() > 0 && afterRingBuffer.getNumChannels() > 0;

    if (ringsReady && inputLevel > 0.0005f)
    {
        writeToRing (beforeRingBuffer, beforeWriteIndex, beforeFillCount, buffer.getReadPointer (0), numSamples);
        newDataAvailable.exchange (true);
    }

    const auto mode = processingMode.load (std::memory_order_relaxed);

    if (mode == 1 || mode == 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);
        const auto capacity = midSideBuffer.getNumSamples();

        // Every step is per sample or per channel in sample order, so slicing a block longer
        // than the prepared scratch gives exactly the output of one pass over the whole block.
        for (int start = 0; start < numSamples && capacity > 0; start += capacity)
        {
            const auto length = juce::jmin (capacity, numSamples - start);

            for (int i = 0; i < length; ++i)
            {
                mid[i] = (left[start + i] + right[start + i]) * 0.5f;
                side[i] = (left[start + i] - right[start + i]) * 0.5f;
            }

            processStereoChannels (midSideBuffer, attack, sustain, mix, length, mode == 1 ? 0 : 1);

            for (int i = 0; i < length; ++i)
            {
                left[start + i] = mid[i] + side[i];
                right[start + i] = mid[i] - side[i];
            }
        }
    }
    else
    {
        processStereoChannels (buffer, attack, sustain, mix, numSamples, 0);
    }

    if (ringsReady)
        writeToRing (afterRingBuffer, afterWriteIndex, afterFillCount, buffer.getReadPointer (0), numSamples);
}

void QuenrixAudioProcessor::processStereoChannels (juce::AudioBuffer<float>& buffer, float attack, float sustain, float mix, int numSamples, int startChannel)
{
    // Two state slots: a channel index beyond them has no state and is never shaped. Each
    // channel is fetched for writing even when there is nothing to shape.
    float* channels[2] {};
    quenrix::dsp::ShaperSlot slots[2];
    int slotOf[2] {};
    auto count = 0;

    // A start of 1 on a stereo buffer gives the range 1 to 2, a single channel; a start of 0 on a
    // mono buffer gives 0 to 1.
    for (int channel = juce::jmax (0, startChannel); channel < juce::jmin (startChannel + 2, buffer.getNumChannels(), 2); ++channel)
    {
        channels[count] = buffer.getWritePointer (channel);
        // Slots are packed from index 0 while the state is indexed by channel, so slotOf remembers
        // the origin: in mode 2, slots[0] carries the state of channel 1.
        slots[count] = { fastEnvelope[channel], slowEnvelope[channel], smoothedGain[channel], sustainCounter[channel] };
        slotOf[count++] = channel;
    }

    quenrix::dsp::shapeChannels (channels, slots, count, numSamples, { attack, sustain, mix, sustainHoldSamples });

    // Without this copy the envelopes would restart from the same values at each call, and slices
    // of one block would no longer join up.
    for (int c = 0; c < count; ++c)
    {
        fastEnvelope[slotOf[c]] = slots[c].fast;
        slowEnvelope[slotOf[c]] = slots[c].slow;
        smoothedGain[slotOf[c]] = slots[c].gain;
        sustainCounter[slotOf[c]] = slots[c].counter;
    }
}

//==============================================================================
double QuenrixAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuenrixAudioProcessor::acceptsMidi() const { return false; }
bool QuenrixAudioProcessor::producesMidi() const { return false; }
bool QuenrixAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuenrixAudioProcessor::createEditor() { return new QuenrixAudioProcessorEditor (*this); }
bool QuenrixAudioProcessor::hasEditor() const { return true; }

int QuenrixAudioProcessor::getNumPrograms() { return 1; }
int QuenrixAudioProcessor::getCurrentProgram() { return 0; }
void QuenrixAudioProcessor::setCurrentProgram (int) {}

// VST3 hosts list the single program by name and validators reject an unnamed one.
const juce::String QuenrixAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void QuenrixAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QuenrixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QuenrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A parameter the saved state leaves out keeps the value it has now.
    std::vector<quenrix::state::CurrentValue> currentValues;

    // Collects plain values in each parameter's own range, not normalised ones, before the tree is
    // replaced.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            currentValues.push_back ({ ranged->paramID, (double) parameters.getRawParameterValue (ranged->paramID)->load() });

    // Unusable bytes leave every parameter as it was.
    if (auto newState = quenrix::state::readState (data, sizeInBytes, parameters.state.getType(), currentValues))
        parameters.replaceState (*newState);
}

//==============================================================================
bool QuenrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Input and output must match because processing happens in place, so mono to stereo is
    // refused.
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuenrixAudioProcessor();
}
