#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <bit>
#include <climits>
#include <cmath>

QuenrixAudioProcessor::QuenrixAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
}

QuenrixAudioProcessor::~QuenrixAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuenrixAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "attack", 0 }, "Attack", 0.0f, 100.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "sustain", 0 }, "Sustain", 0.0f, 100.0f, 0.0f));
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
    beforeRingBuffer.setSize (1, ringBufferSize);
    clearRing (beforeRingBuffer);
    beforeWriteIndex.exchange (0);

    afterRingBuffer.setSize (1, ringBufferSize);
    clearRing (afterRingBuffer);
    afterWriteIndex.exchange (0);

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

    for (int i = skipped; i < count; ++i)
    {
        std::atomic_ref<float> (dest[position]).store (source[i], std::memory_order_relaxed);
        position = (position + 1) & (ringBufferSize - 1);
    }

    writeIndex.exchange (position);
    const auto filled = juce::jmin ((juce::int64) fillCount.load() + count, (juce::int64) ringBufferSize);
    fillCount.exchange ((int) filled);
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

    auto levelSum = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
        levelSum += buffer.getRMSLevel (channel, 0, numSamples);

    const auto average = levelSum / (float) numChannels;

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

namespace
{
    // tanh of y in [0, 3] as 1 - 2 / (e^2y + 1), with e^2y from a double-precision polynomial:
    // branch-free, so the compiler can vectorise it, and rounded once to float, so it agrees
    // with the library's tanhf to the last bit but rarely, and then by one ulp.
    inline float attackCurve (float y)
    {
        const auto z = 2.0 * (double) y;
        const auto k = (int) (z * 1.4426950408889634 + 0.5);
        const auto r = (z - (double) k * 0.693147180369123816490) - (double) k * 1.90821492927058770002e-10;
        auto p = 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        const auto scale = std::bit_cast<double> ((juce::uint64) (k + 1023) << 52);
        return (float) (1.0 - 2.0 / (p * scale + 1.0));
    }
} // namespace

void QuenrixAudioProcessor::processStereoChannels (juce::AudioBuffer<float>& buffer, float attack, float sustain, float mix, int numSamples, int startChannel)
{
    const auto a = attack / 100.0f;
    const auto s = sustain / 5.0f;
    const auto m = mix / 100.0f;
    const auto dry = 1.0f - m;
    const auto hold = sustainHoldSamples;

    // Two state slots: a channel index beyond them has no state and is never shaped.
    float* channels[2] {};
    int slots[2] {};
    auto count = 0;

    for (int channel = juce::jmax (0, startChannel); channel < juce::jmin (startChannel + 2, buffer.getNumChannels(), 2); ++channel)
    {
        channels[count] = buffer.getWritePointer (channel);
        slots[count++] = channel;
    }

    // Each sample's lead and smoothed gain come from a serial recursion (first pass, both
    // slots side by side); the attack curve, the clip and the blend depend on nothing but
    // them and the sample, so the second pass runs over whole chunks and vectorises.
    constexpr int chunk = 256;
    float leads[2][chunk], gains[2][chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = juce::jmin (chunk, numSamples - start);

        for (int c = 0; c < count; ++c)
        {
            const auto slot = slots[c];
            const auto* x = channels[c] + start;
            auto fast = fastEnvelope[slot], slow = slowEnvelope[slot], gain = smoothedGain[slot];
            auto counter = sustainCounter[slot];

            for (int i = 0; i < length; ++i)
            {
                const auto r = std::abs (x[i]);
                const auto k = r > fast ? 0.2f : 0.95f;
                fast = r * k + fast * (1.0f - k);
                slow = slow + 0.019999980926513671875f * (r - slow);
                const auto d = fast - slow;

                if (d > 0.01f)
                    counter = 0;
                else if (counter < INT_MAX)
                    ++counter;

                auto target = 1.0f;

                if (counter > hold && slow > 0.001f)
                {
                    const auto q = slow / (slow + 0.05f);
                    target = 1.0f + s * q * q;
                }

                gain = (target - gain) * 0.05f + gain;
                leads[c][i] = d;
                gains[c][i] = gain;

                // A NaN or infinite input sample passes through, but must not poison the slot.
                if (! (std::isfinite (fast) && std::isfinite (slow) && std::isfinite (gain)))
                {
                    fast = 0.0f;
                    slow = 0.0f;
                    gain = 1.0f;
                    counter = 0;
                }
            }

            fastEnvelope[slot] = fast;
            slowEnvelope[slot] = slow;
            smoothedGain[slot] = gain;
            sustainCounter[slot] = counter;
        }

        for (int c = 0; c < count; ++c)
        {
            auto* x = channels[c] + start;
            const auto* lead = leads[c];
            const auto* smoothed = gains[c];

            if (attack > 0.0f)
            {
                for (int i = 0; i < length; ++i)
                {
                    const auto t = 5.0f * lead[i];
                    const auto u = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // a NaN lead only comes with a non-finite sample
                    const auto attackGain = 1.0f + a * attackCurve (3.0f * u);
                    auto w = (attackGain * smoothed[i]) * x[i];
                    w = w < -1.2f ? -1.2f : (w > 1.2f ? 1.2f : w);
                    x[i] = x[i] * dry + w * m;
                }
            }
            else
            {
                for (int i = 0; i < length; ++i)
                {
                    auto w = smoothed[i] * x[i];
                    w = w < -1.2f ? -1.2f : (w > 1.2f ? 1.2f : w);
                    x[i] = x[i] * dry + w * m;
                }
            }
        }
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
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    if (! newState.isValid())
        return;

    // A value that reads as NaN ("nan" parses as one) would reach the audio path as NaN:
    // treat it like a missing value, which sets the parameter's default.
    for (auto child : newState)
        if (child.hasProperty ("value") && std::isnan ((double) child.getProperty ("value")))
            child.removeProperty ("value", nullptr);

    // A parameter the loaded tree does not mention keeps its value: without a child of its
    // own the tree would create an empty one and reset the parameter to its default.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (! newState.getChildWithProperty ("id", ranged->paramID).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->paramID, nullptr);
                child.setProperty ("value", (double) parameters.getRawParameterValue (ranged->paramID)->load(), nullptr);
                newState.appendChild (child, nullptr);
            }
        }
    }

    parameters.replaceState (newState);
}

//==============================================================================
bool QuenrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuenrixAudioProcessor();
}
