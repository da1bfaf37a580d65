// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestHelpers.h"

using namespace testing_support;

// Checks what a host can see of the processor without opening its editor: identity, programs, bus
// layouts and the three parameters. Each test builds its own QuenrixAudioProcessor, so nothing set
// in one test carries into the next. Audio runs only in the last test, where one of two live
// instances is changed and processed and the other is then checked for traces.
TEST (Shell, AnswersOfAFreshInstance)
{
    QuenrixAudioProcessor p;
    EXPECT_EQ (p.getName(), "Quenrix_Demo");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Shell, SingleNamedProgramThatNeverChanges)
{
    QuenrixAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Index 3 lies past the single program, so this and the rename must both leave no mark: the
    // index stays 0 and the name stays "Default".
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // An index out of range gives an empty name, not the name of program 0.
    EXPECT_EQ (p.getProgramName (7), "");
}

TEST (Shell, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        // nullopt adds no bus at all, while disabled() adds a bus with no channels. JUCE turns the
        // first down on the bus count alone, before asking the processor.
        std::optional<Set> in, out;
        bool accepted;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { std::nullopt, Set::stereo(), false },
        { Set::stereo(), std::nullopt, false },
    };

    QuenrixAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.in)
            layout.inputBuses.add (*c.in);
        if (c.out)
            layout.outputBuses.add (*c.out);

        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << (c.in ? c.in->getDescription() : "none") << " -> " << (c.out ? c.out->getDescription() : "none");
    }
}

TEST (Parameters, OrderRangesAndDefaults)
{
    QuenrixAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops the test here on a mismatch, since the loop below indexes three entries.
    ASSERT_EQ (params.size(), 3);

    const char* ids[] = { "attack", "sustain", "mix" };
    const char* names[] = { "Attack", "Sustain", "Mix" };

    for (int i = 0; i < 3; ++i)
    {
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, ids[i]);
        EXPECT_EQ (param->getName (32), names[i]);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_EQ (param->range.start, 0.0f);
        EXPECT_EQ (param->range.end, 100.0f);
        EXPECT_EQ (param->range.interval, 0.01f);
        // AudioParameterFloat makes this override private, so it is called through the base class.
        // The result is normalised: 0 stands for the range's start.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), 0.0f);
        EXPECT_EQ (param->get(), 0.0f);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getVersionHint(), 0);
    }
}

TEST (Parameters, TextConversionBothWays)
{
    QuenrixAudioProcessor p;
    auto* attack = p.parameters.getParameter ("attack");

    for (auto [normalised, text] : { std::pair { 0.5f, "50.00" }, std::pair { 0.3f, "30.00" }, std::pair { 0.25f, "25.00" } })
    {
        attack->setValueNotifyingHost (normalised);
        EXPECT_EQ (attack->getCurrentValueAsText(), text);
        EXPECT_FLOAT_EQ (parameterValue (p, "attack"), normalised * 100.0f);
    }

    // getValueForText returns a normalised value, so it is converted back before comparing.
    // Out-of-range text is clamped ("150" gives 100), text without a number reads as 0, and
    // anything after the number is ignored.
    for (auto [text, plain] : { std::pair { "150", 100.0f }, std::pair { "-3", 0.0f }, std::pair { "no number", 0.0f }, std::pair { "42.5 %", 42.5f } })
        EXPECT_FLOAT_EQ (attack->convertFrom0to1 (attack->getValueForText (text)), plain) << text;
}

TEST (Parameters, InstancesShareNothing)
{
    QuenrixAudioProcessor a, b;
    a.prepareToPlay (48000.0, 64);
    b.prepareToPlay (48000.0, 64);
    setParameter (a, "mix", 80.0f);
    a.processingMode = 1;
    juce::MidiBuffer midi;
    // The input is nonzero and only a processes it, so envelope or counter state shared between
    // instances could show up in b.
    auto buffer = makeBuffer ({ std::vector<float> (64, 0.5f), std::vector<float> (64, 0.5f) });
    a.processBlock (buffer, midi);

    EXPECT_EQ (parameterValue (b, "mix"), 0.0f);
    EXPECT_EQ (b.processingMode.load(), 0);
    EXPECT_EQ (b.slowEnvelope[0], 0.0f);
    EXPECT_EQ (b.afterFillCount.load(), 0);
}
