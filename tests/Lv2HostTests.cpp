// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle, loaded through Debian's lilv as an LV2 host does, against the built
// VST3 bundle loaded through JUCE's VST3 hosting and against the model of the audio path: its
// control ports, what hosts put on them, how they state the block length, sessions, bypass,
// in-place buffers, and no allocation in run().

#include "AllocationCounter.h"
#include "HostSupport.h"
#include "HostileAudio.h"
#include "Lv2Host.h"
#include "ReferenceModel.h"
#include "TestSignals.h"
#include "Ulps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

namespace
{
    // main fills in both paths from the command line before any test runs; code that ran during
    // static initialisation would find them empty.
    juce::File vst3Bundle;
    std::string lv2Bundle;
    const std::string lv2Uri = "https://quenrix.example/plugins/transient-designer";

    using quenrix::lv2::BlockLength;

    std::unique_ptr<quenrix::lv2::Plugin> loadLv2 (int maxBlockSize, BlockLength blockLength = BlockLength::int32)
    {
        std::string error;
        auto plugin = quenrix::lv2::Plugin::load (lv2Bundle, 48000.0, maxBlockSize, error, blockLength);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (int maxBlockSize)
    {
        juce::String error;
        auto plugin = quenrix::host::load (vst3Bundle, 48000.0, maxBlockSize, error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin != nullptr)
        {
            // Two channels in and out are set before prepareToPlay, so the plugin is prepared for
            // the layout that TwoFormats feeds it.
            plugin->setPlayConfigDetails (2, 2, 48000.0, maxBlockSize);
            plugin->prepareToPlay (48000.0, maxBlockSize);
        }

        return plugin;
    }

    void setVst3 (juce::AudioPluginInstance& plugin, float attack, float sustain, float mix)
    {
        const std::pair<const char*, float> settings[] = { { "Attack", attack }, { "Sustain", sustain }, { "Mix", mix } };

        // The VST3 side takes normalised values, so 87.5 percent goes in as 0.875; setLv2 passes
        // the percentage itself, as the LV2 parameters range from 0 to 100.
        for (const auto& [name, value] : settings)
            quenrix::host::findParameter (plugin, name)->setValueNotifyingHost (value / 100.0f);
    }

    void setLv2 (quenrix::lv2::Plugin& plugin, float attack, float sustain, float mix)
    {
        EXPECT_TRUE (plugin.setParameter ("attack", attack));
        EXPECT_TRUE (plugin.setParameter ("sustain", sustain));
        EXPECT_TRUE (plugin.setParameter ("mix", mix));
    }

    // Feeds one block to each format; false when their outputs differ in any bit.
    struct TwoFormats
    {
        std::unique_ptr<juce::AudioPluginInstance> vst3;
        std::unique_ptr<quenrix::lv2::Plugin> lv2;
        juce::AudioBuffer<float> vst3Block, lv2Out;
        juce::MidiBuffer midi;

        bool inPlace = false;

        // lv2MaxBlock: what the LV2 is told (a longer run() is taken in pieces), 0 for the same.
        explicit TwoFormats (int maxBlockSize, int lv2MaxBlock = 0, BlockLength blockLength = BlockLength::int32)
            : vst3 (loadVst3 (maxBlockSize))
            , lv2 (loadLv2 (lv2MaxBlock > 0 ? lv2MaxBlock : maxBlockSize, blockLength))
            , vst3Block (2, maxBlockSize)
            , lv2Out (2, maxBlockSize)
        {
        }

        // Shapes block with the LV2 (in place, or into separate outputs) and compares with the
        // VST3's result.
        bool process (juce::AudioBuffer<float>& block)
        {
            const auto n = block.getNumSamples();
            vst3Block.setSize (2, n, false, false, true);
            lv2Out.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                vst3Block.copyFrom (ch, 0, block, ch, 0, n);

            vst3->processBlock (vst3Block, midi);

            if (inPlace)
            {
                lv2->process (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), n);
                for (int ch = 0; ch < 2; ++ch)
                    lv2Out.copyFrom (ch, 0, block, ch, 0, n);
            }
            else
                lv2->process (block.getArrayOfReadPointers(), lv2Out.getArrayOfWritePointers(), n);

            auto same = true;

            for (int ch = 0; ch < 2; ++ch)
            {
                block.copyFrom (ch, 0, lv2Out, ch, 0, n);
                same = same && std::memcmp (vst3Block.getReadPointer (ch), lv2Out.getReadPointer (ch), sizeof (float) * (size_t) n) == 0;
            }

            return same;
        }
    };

    // Feeds the drum loop and the tone through both formats in blocks of blockSize (0: random
    // sizes up to 4096); returns how many blocks differed in any bit.
    int differingBlocks (TwoFormats& formats, int blockSize, int length = 24000)
    {
        const auto left = signals::drumHits (length, 4000, 0.9f);
        const auto right = signals::burstThenQuietTone (length);
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, 4096);
        auto differing = 0;

        for (int start = 0; start < length;)
        {
            const auto n = std::min (blockSize > 0 ? blockSize : random.nextInt (4097), length - start);
            block.setSize (2, n, false, false, true);
            block.copyFrom (0, 0, left.data() + start, n);
            block.copyFrom (1, 0, right.data() + start, n);
            differing += formats.process (block) ? 0 : 1;
            start += n;
        }

        return differing;
    }
} // namespace

TEST (Lv2Bundle, DescribesItselfAsTheProduct)
{
    auto plugin = loadLv2 (512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->uri(), lv2Uri);
    EXPECT_EQ (plugin->name(), "Quenrix_Demo");
    EXPECT_EQ (plugin->numAudioInputs(), 2);
    EXPECT_EQ (plugin->numAudioOutputs(), 2);

    // The three controls as LV2 hosts read them: input control ports 4 to 6, named as the
    // VST3 names them, 0 to 100 %, default 0; enabled and latency are designated, not controls.
    const std::tuple<uint32_t, const char*, const char*> expected[] = { { 4, "attack", "Attack" }, { 5, "sustain", "Sustain" }, { 6, "mix", "Mix" } };
    ASSERT_EQ (plugin->parameters().size(), 3u);
    EXPECT_FALSE (plugin->hasStateInterface());

    for (const auto& [index, symbol, label] : expected)
    {
        const auto& all = plugin->parameters();
        const auto found = std::find_if (all.begin(), all.end(), [&] (const auto& p)
                                         { return p.symbol == symbol; });
        ASSERT_NE (found, all.end()) << symbol;
        EXPECT_EQ (found->index, index);
        EXPECT_EQ (found->label, label);
        EXPECT_EQ (found->minimum, 0.0f);
        EXPECT_EQ (found->maximum, 100.0f);
        EXPECT_EQ (found->defaultValue, 0.0f);
        EXPECT_EQ (found->unit, "http://lv2plug.in/ns/extensions/units#pc");
        EXPECT_EQ (plugin->controlValue (symbol), 0.0f);
    }

    EXPECT_EQ (plugin->controlValue ("enabled"), 1.0f);
}

// The same audio through both formats, bit for bit, and through the model of the audio path,
// for inputs whose mid and side each carry signal, side only, or mid only, in blocks of every
// size a host may choose.
TEST (Lv2Bundle, SoundsExactlyLikeTheVst3)
{
    constexpr int length = 24000;
    const auto drums = signals::drumHits (length, 4000, 0.9f);
    const auto tone = signals::burstThenQuietTone (length);
    auto negated = drums;
    for (auto& x : negated)
        x = -x;

    // The tuples hold references, so the vectors must outlive the loop; drums serves as both
    // channels of the last case.
    const std::tuple<const char*, const std::vector<float>&, const std::vector<float>&> inputs[] = {
        { "independent channels", drums, tone },
        { "side only", drums, negated },
        { "mid only", drums, drums },
    };

    for (const auto& [inputName, leftIn, rightIn] : inputs)
    {
        // The model works in place, so it gets copies. It runs once per input, as its result
        // doesn't depend on how the host cuts the blocks.
        auto expectedLeft = leftIn, expectedRight = rightIn;
        reference::Processor model;
        model.process (expectedLeft, expectedRight, 75.0f, 50.0f, 87.5f);

        for (const int blockSize : { 1, 64, 333, 4096, 0 })
        {
            SCOPED_TRACE (std::string (inputName) + (blockSize == 0 ? ", mixed blocks" : ", blocks of " + std::to_string (blockSize)));
            // Fresh plugins for each block size, so that envelopes and counters left by one run
            // can't colour the next.
            TwoFormats formats (4096);
            ASSERT_NE (formats.vst3, nullptr);
            ASSERT_NE (formats.lv2, nullptr);
            setVst3 (*formats.vst3, 75.0f, 50.0f, 87.5f);
            setLv2 (*formats.lv2, 75.0f, 50.0f, 87.5f);

            // The fixed seed makes the mixed block sizes the same on every run.
            juce::Random random (7);
            std::vector<float> left (leftIn), right (rightIn);
            juce::AudioBuffer<float> block (2, 4096);
            auto differingBlocks = 0;

            for (size_t start = 0; start < left.size();)
            {
                // nextInt (4097) gives 0 to 4096, so mixed runs can include empty blocks; start
                // then stays put and the loop draws again.
                const auto size = blockSize > 0 ? blockSize : random.nextInt (4097);
                // The last block is cut to what remains: at 333 samples, 72 blocks cover 23976 and
                // the last one has 24.
                const auto n = (int) std::min ((size_t) size, left.size() - start);
                block.setSize (2, n, false, false, true);
                block.copyFrom (0, 0, left.data() + start, n);
                block.copyFrom (1, 0, right.data() + start, n);
                differingBlocks += formats.process (block) ? 0 : 1;
                // block now holds the LV2's output, which replaces the input already consumed;
                // later input is still untouched because start only moves forward.
                std::copy_n (block.getReadPointer (0), n, left.begin() + (long) start);
                std::copy_n (block.getReadPointer (1), n, right.begin() + (long) start);
                start += (size_t) n;
            }

            EXPECT_EQ (differingBlocks, 0);

            for (size_t i = 0; i < left.size(); ++i)
            {
                // The formats must agree to the bit, but the model is allowed modelUlps. ASSERT
                // stops at the first bad sample instead of reporting thousands.
                ASSERT_LE (ulpDistance (left[i], expectedLeft[i]), modelUlps) << "left sample " << i;
                ASSERT_LE (ulpDistance (right[i], expectedRight[i]), modelUlps) << "right sample " << i;
            }
        }
    }
}

// However the host states the block length (an atom:Int of 4 or 8 bytes, an atom:Long, none at
// all), the plug-in instantiates; a run() longer than it was told, in place or not, is taken in
// pieces and sounds as the VST3 does.
TEST (Lv2Bundle, TakesEveryBlockLengthAndLongerRuns)
{
    const std::tuple<const char*, BlockLength, int, bool> cases[] = {
        { "Int of 4 bytes, runs of 8x the maximum", BlockLength::int32, 512, false },
        { "Int of 8 bytes (Audacity)", BlockLength::int64, 512, false },
        { "Long", BlockLength::long64, 512, true },
        { "none (default maximum), runs of 16384", BlockLength::none, 16384, false },
        { "Int of 4 bytes, a maximum of 1, in place", BlockLength::int32, 1, true },
    };

    for (const auto& [name, blockLength, lv2MaxBlock, inPlace] : cases)
    {
        SCOPED_TRACE (name);
        TwoFormats formats (16384, lv2MaxBlock, blockLength);
        ASSERT_NE (formats.vst3, nullptr);
        ASSERT_NE (formats.lv2, nullptr);
        formats.inPlace = inPlace;
        setVst3 (*formats.vst3, 62.5f, 37.0f, 90.0f);
        setLv2 (*formats.lv2, 62.5f, 37.0f, 90.0f);
        EXPECT_EQ (differingBlocks (formats, blockLength == BlockLength::none ? 16384 : 4096, 48000), 0);
    }
}

// What a host writes on the ports holds for the whole run(): out-of-range values are clamped,
// NaN and infinities keep the value before, as if the VST3 had been set to those values.
TEST (Lv2Bundle, CleansHostileControlValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // LV2 port value, then the value the VST3 is set to (the clamped or kept one).
    // Each NaN or infinity follows a value it must keep that its clamp would not give.
    const std::pair<float, float> writes[] = { { 40.0f, 40.0f }, { inf, 40.0f }, { nan, 40.0f }, { 250.0f, 100.0f }, { -inf, 100.0f }, { -5.0f, 0.0f }, { inf, 0.0f }, { 1e30f, 100.0f }, { 33.33f, 33.33f }, { -nan, 33.33f } };
    TwoFormats formats (512);
    ASSERT_NE (formats.vst3, nullptr);
    ASSERT_NE (formats.lv2, nullptr);
    const auto signal = signals::drumHits (512 * 12, 3000, 0.9f);
    juce::AudioBuffer<float> block (2, 512);
    auto step = 0;

    for (const char* symbol : { "attack", "sustain", "mix" })
        for (const auto& [written, meant] : writes)
        {
            SCOPED_TRACE (std::string (symbol) + " written as " + std::to_string (written));
            ASSERT_TRUE (formats.lv2->setParameter (symbol, written));
            const auto name = juce::String (symbol).substring (0, 1).toUpperCase() + juce::String (symbol).substring (1);
            quenrix::host::findParameter (*formats.vst3, name)->setValueNotifyingHost (meant / 100.0f);

            const auto start = (size_t) (step++ % 12) * 512;
            block.copyFrom (0, 0, signal.data() + start, 512);
            block.copyFrom (1, 0, signal.data() + start, 512);
            EXPECT_TRUE (formats.process (block));
        }
}

// Enabled at 0 is the VST3's bypass: the input passes unchanged, and enabling again shapes it
// again exactly as the VST3 does after its bypass.
TEST (Lv2Bundle, DisabledIsTheVst3Bypass)
{
    TwoFormats formats (1024);
    ASSERT_NE (formats.vst3, nullptr);
    ASSERT_NE (formats.lv2, nullptr);
    auto* bypass = formats.vst3->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    setVst3 (*formats.vst3, 100.0f, 50.0f, 100.0f);
    setLv2 (*formats.lv2, 100.0f, 50.0f, 100.0f);
    const auto signal = signals::drumHits (1024 * 8, 3000, 0.9f);
    juce::AudioBuffer<float> block (2, 1024);

    for (int i = 0; i < 8; ++i)
    {
        const auto disabled = i >= 2 && i < 5;
        SCOPED_TRACE ("block " + std::to_string (i) + (disabled ? ", disabled" : ""));
        ASSERT_TRUE (formats.lv2->setParameter ("enabled", disabled ? 0.0f : 1.0f));
        bypass->setValueNotifyingHost (disabled ? 1.0f : 0.0f);
        block.copyFrom (0, 0, signal.data() + i * 1024, 1024);
        block.copyFrom (1, 0, signal.data() + i * 1024, 1024);
        EXPECT_TRUE (formats.process (block));
        EXPECT_EQ (disabled, std::memcmp (block.getReadPointer (0), signal.data() + i * 1024, 1024 * sizeof (float)) == 0);
    }
}

// The ports are the state: a session saved by one instance (lilv keeps the port values) restores
// in another, which then sounds as the first.
TEST (Lv2Bundle, SessionsKeepThePortValues)
{
    auto source = loadLv2 (512);
    ASSERT_NE (source, nullptr);
    setLv2 (*source, 25.0f, 50.0f, 87.5f);
    const auto session = source->saveState();
    ASSERT_FALSE (session.empty());

    for (const auto& [symbol, value] : { std::pair { "attack", 25.0f }, { "sustain", 50.0f }, { "mix", 87.5f } })
    {
        auto target = loadLv2 (512);
        ASSERT_NE (target, nullptr);
        ASSERT_TRUE (target->restoreState (session));
        EXPECT_EQ (target->controlValue (symbol), value) << symbol;
    }

    TwoFormats formats (4096);
    ASSERT_NE (formats.lv2, nullptr);
    ASSERT_TRUE (formats.lv2->restoreState (session));
    setVst3 (*formats.vst3, 25.0f, 50.0f, 87.5f);
    EXPECT_EQ (differingBlocks (formats, 0), 0);
    EXPECT_FALSE (loadLv2 (512)->restoreState ("not a session"));
}

// NaNs, infinities, denormals, +40 dB peaks, empty blocks and settings changed at random: the
// LV2 gives the same samples as the VST3.
TEST (Lv2Bundle, TakesBadInputAsTheVst3Does)
{
    TwoFormats formats (16384);
    ASSERT_NE (formats.vst3, nullptr);
    ASSERT_NE (formats.lv2, nullptr);
    HostileAudio hostile;
    juce::AudioBuffer<float> block (2, 16384);
    auto differing = 0, nonFinite = 0;

    while (hostile.position < 48000 * 60)
    {
        if (hostile.random.nextInt (50) == 0)
        {
            const auto attack = (float) hostile.random.nextInt (10001) / 100.0f;
            const auto sustain = (float) hostile.random.nextInt (10001) / 100.0f;
            const auto mix = (float) hostile.random.nextInt (10001) / 100.0f;
            setVst3 (*formats.vst3, attack, sustain, mix);
            setLv2 (*formats.lv2, attack, sustain, mix);
        }

        block.setSize (2, hostile.nextLength(), false, false, true);
        hostile.fill (block);
        differing += formats.process (block) ? 0 : 1;
        nonFinite += hostile.nonFiniteOutputs (block);
    }

    EXPECT_EQ (differing, 0);
    EXPECT_EQ (nonFinite, 0);
}

// run() never allocates, whatever the ports hold and however long the run is.
TEST (Lv2Bundle, RunNeverAllocates)
{
    ASSERT_TRUE (allocation_counter::available());
    auto plugin = loadLv2 (256);
    ASSERT_NE (plugin, nullptr);
    juce::AudioBuffer<float> in (2, 2048), out (2, 2048);
    const auto signal = signals::drumHits (2048, 500, 0.9f);
    in.copyFrom (0, 0, signal.data(), 2048);
    in.copyFrom (1, 0, signal.data(), 2048);
    plugin->process (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), 256);
    const float values[] = { 10.0f, 99.5f, std::numeric_limits<float>::quiet_NaN(), 250.0f, -5.0f, 0.0f };
    auto allocations = 0;

    for (int i = 0; i < 60; ++i)
    {
        plugin->setParameter (std::array { "attack", "sustain", "mix" }[(size_t) i % 3], values[(size_t) i % std::size (values)]);
        plugin->setParameter ("enabled", i % 7 == 3 ? 0.0f : 1.0f);
        const auto n = std::array { 1, 256, 2048, 97 }[(size_t) i % 4];
        allocation_counter::Scope scope;
        plugin->process (in.getArrayOfReadPointers(), (i % 2 == 0 ? in : out).getArrayOfWritePointers(), n);
        allocations += scope.count();
    }

    EXPECT_EQ (allocations, 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // InitGoogleTest has already removed its own flags from argv, so the two paths are arguments 1
    // and 2.
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: quenrix_lv2_tests PATH/TO/Quenrix_Demo.vst3 PATH/TO/Quenrix_Demo.lv2\n");
        return 2;
    }

    // juce::File needs an absolute path; getChildFile resolves a relative argument against the
    // working directory and takes an absolute one as it is.
    vst3Bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    lv2Bundle = argv[2];
    // Must live until RUN_ALL_TESTS returns, as the hosted plugins rely on JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
