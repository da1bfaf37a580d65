// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle, loaded through Debian's lilv as an LV2 host does, against the built
// VST3 bundle loaded through JUCE's VST3 hosting and against the model of the audio path.

#include "HostSupport.h"
#include "HostileAudio.h"
#include "Lv2Host.h"
#include "ReferenceModel.h"
#include "TestSignals.h"
#include "Ulps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // main fills in both paths from the command line before any test runs; code that ran during
    // static initialisation would find them empty.
    juce::File vst3Bundle;
    std::string lv2Bundle;
    const std::string lv2Uri = "https://quenrix.example/plugins/transient-designer";

    // A failed load is recorded by EXPECT_NE, which lets the test carry on, so a null pointer can
    // come back and callers assert on it before use.
    std::unique_ptr<quenrix::lv2::Plugin> loadLv2 (int maxBlockSize)
    {
        std::string error;
        auto plugin = quenrix::lv2::Plugin::load (lv2Bundle, 48000.0, maxBlockSize, error);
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

        // maxBlockSize is the longest block process may be given. Either plugin can be null after
        // a failed load, so tests assert on both first.
        explicit TwoFormats (int maxBlockSize)
            : vst3 (loadVst3 (maxBlockSize))
            , lv2 (loadLv2 (maxBlockSize))
            , vst3Block (2, maxBlockSize)
            , lv2Out (2, maxBlockSize)
        {
        }

        // Shapes block in place with the LV2 and compares with the VST3's result.
        bool process (juce::AudioBuffer<float>& block)
        {
            const auto n = block.getNumSamples();
            // The last argument keeps the memory already allocated when the block gets shorter;
            // old contents may be lost, as both buffers are overwritten below.
            vst3Block.setSize (2, n, false, false, true);
            lv2Out.setSize (2, n, false, false, true);

            // The copy is taken first because the VST3 works in place, while block must still hold
            // the untouched input when the LV2 reads it.
            for (int ch = 0; ch < 2; ++ch)
                vst3Block.copyFrom (ch, 0, block, ch, 0, n);

            vst3->processBlock (vst3Block, midi);
            lv2->process (block.getArrayOfReadPointers(), lv2Out.getArrayOfWritePointers(), n);

            auto same = true;

            for (int ch = 0; ch < 2; ++ch)
            {
                block.copyFrom (ch, 0, lv2Out, ch, 0, n);
                // memcmp compares bits, not values: identical NaNs count as equal, 0.0 and -0.0 as
                // different, and an empty block as the same. The copy above stands outside the &&
                // chain, so both channels reach the caller even after the first one differs.
                same = same && std::memcmp (vst3Block.getReadPointer (ch), lv2Out.getReadPointer (ch), sizeof (float) * (size_t) n) == 0;
            }

            return same;
        }
    };

    std::string bytesOf (const juce::MemoryBlock& block)
    {
        // An empty block may have no data pointer, and a std::string must not be built from a null
        // one.
        return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    std::string decodeJuceBase64 (const std::string& text)
    {
        juce::MemoryBlock block;
        // JUCE's own base64 form puts the byte count and a dot before the characters, so a
        // standard decoder can't replace this call.
        block.fromBase64Encoding (text);
        return bytesOf (block);
    }

    // The processor's own chunk inside the state JUCE's VST3 hosting returns: the component
    // state, without the wrapper's trailer.
    std::string vst3Chunk (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};

        const auto component = decodeJuceBase64 (xml->getChildByName ("IComponent")->getAllSubText().toStdString());

        // JUCE frames the XML text with 9 bytes: four of marker, four of length and a closing
        // zero. Anything shorter has no complete frame to read.
        if (component.size() < 9)
            return {};

        uint32_t length = 0;
        std::memcpy (&length, component.data() + 4, sizeof (length));
        // A length of 100 keeps 109 bytes and drops what follows. The length is widened before the
        // addition so it can't wrap, and the minimum keeps an overlong claim within the data.
        return component.substr (0, std::min<size_t> (component.size(), 9 + (size_t) length));
    }

    // The reverse of vst3Chunk: the bytes are wrapped unchecked in the XML that JUCE's hosting
    // expects, so a damaged chunk reaches the plugin as it is.
    void setVst3Chunk (juce::AudioPluginInstance& plugin, const std::string& chunk)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (chunk.data(), chunk.size()).toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    // The chunk the LV2 stored through the state interface, its one atom:String property.
    std::string lv2Chunk (quenrix::lv2::Plugin& plugin, std::string* key = nullptr)
    {
        const auto properties = plugin.storedProperties();

        // Any count but one gives an empty string and leaves key as it was.
        if (properties.size() != 1)
            return {};

        if (key != nullptr)
            *key = properties.begin()->first;

        return decodeJuceBase64 (properties.begin()->second);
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

    const std::tuple<const char*, const char*> expected[] = { { "attack", "Attack" }, { "sustain", "Sustain" }, { "mix", "Mix" } };
    // Exactly three parameters, together with the three distinct ids found below, means that there
    // is no unexpected one.
    ASSERT_EQ (plugin->parameters().size(), 3u);

    for (const auto& [id, label] : expected)
    {
        const auto& all = plugin->parameters();
        const auto found = std::find_if (all.begin(), all.end(), [&] (const auto& p)
                                         { return p.uri == lv2Uri + ":" + id; });
        // This has to be an ASSERT, since found is dereferenced right after it.
        ASSERT_NE (found, all.end()) << id;
        EXPECT_EQ (found->label, label);
        EXPECT_EQ (found->minimum, 0.0f);
        EXPECT_EQ (found->maximum, 100.0f);
        EXPECT_EQ (found->defaultValue, 0.0f);
    }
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

// A session saved by one instance restores in another, and what the state interface holds is
// the chunk the VST3 saves for the same settings.
TEST (Lv2Bundle, StateMovesBetweenInstancesAsTheVst3Chunk)
{
    auto source = loadLv2 (512);
    ASSERT_NE (source, nullptr);
    setLv2 (*source, 25.0f, 50.0f, 100.0f);
    juce::AudioBuffer<float> block (2, 16);
    block.clear();
    source->process (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), 16);
    const auto session = source->saveState();
    ASSERT_FALSE (session.empty());

    auto target = loadLv2 (512);
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (target->restoreState (session));
    // A block runs after restoring, as one did after setting the source, so the reported values
    // are read only after a process call.
    target->process (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), 16);

    const std::map<std::string, float> expected { { lv2Uri + ":attack", 25.0f }, { lv2Uri + ":sustain", 50.0f }, { lv2Uri + ":mix", 100.0f } };
    EXPECT_EQ (target->reportedParameters(), expected);

    auto vst3 = loadVst3 (512);
    ASSERT_NE (vst3, nullptr);
    setVst3 (*vst3, 25.0f, 50.0f, 100.0f);
    const auto chunk = vst3Chunk (*vst3);
    // More than the 9 framing bytes: this also rules out the empty string vst3Chunk returns on
    // failure, so the comparisons below can't match empty against empty.
    ASSERT_GT (chunk.size(), 9u);
    // The chunk holds the plain percentage, not the normalised 0.25 that setVst3 sent.
    EXPECT_NE (chunk.find ("<PARAM id=\"attack\" value=\"25.0\"/>"), std::string::npos) << chunk;
    EXPECT_EQ (lv2Chunk (*source), chunk);
    EXPECT_EQ (lv2Chunk (*target), chunk);
}

// Unusable or odd saved state, NaNs, infinities, denormals, +40 dB peaks and empty blocks: the
// LV2 ends in the same state and gives the same samples as the VST3.
TEST (Lv2Bundle, TakesBadInputAsTheVst3Does)
{
    TwoFormats formats (16384);
    ASSERT_NE (formats.vst3, nullptr);
    ASSERT_NE (formats.lv2, nullptr);
    HostileAudio hostile;
    juce::AudioBuffer<float> block (2, 16384);
    auto differingBlocks = 0, nonFinite = 0;

    // One minute of audio at 48 kHz, 2880000 samples, by the generator's own position.
    while (hostile.position < 48000 * 60)
    {
        if (hostile.random.nextInt (50) == 0)
        {
            // Steps of a hundredth from 0 to 100: a draw of 3721 gives 37.21. Each value is drawn
            // once and sent to both formats.
            const auto attack = (float) hostile.random.nextInt (10001) / 100.0f;
            const auto sustain = (float) hostile.random.nextInt (10001) / 100.0f;
            const auto mix = (float) hostile.random.nextInt (10001) / 100.0f;
            setVst3 (*formats.vst3, attack, sustain, mix);
            setLv2 (*formats.lv2, attack, sustain, mix);
        }

        block.setSize (2, hostile.nextLength(), false, false, true);
        hostile.fill (block);
        differingBlocks += formats.process (block) ? 0 : 1;
        // process has replaced block with the LV2's output, so this inspects what came out, not
        // the hostile input.
        nonFinite += hostile.nonFiniteOutputs (block);
    }

    EXPECT_EQ (differingBlocks, 0);
    EXPECT_EQ (nonFinite, 0);

    std::string key;
    // Fetches the property key from the plugin itself, for handing it corpus files under the same
    // key below.
    ASSERT_FALSE (lv2Chunk (*formats.lv2, &key).empty());
    auto corpus = juce::File (QUENRIX_FUZZ_CORPUS).findChildFiles (juce::File::findFiles, false);
    // Directory order isn't fixed, and the same two plugins take every file in turn, so sorting
    // keeps the sequence repeatable.
    corpus.sort();
    // Keeps a wrong or nearly empty corpus folder from passing with little tested.
    ASSERT_GT (corpus.size(), 10);

    for (const auto& file : corpus)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Both formats go back to the same known settings before each file, so neither starts from
        // what the previous file left.
        setVst3 (*formats.vst3, 10.0f, 20.0f, 30.0f);
        setLv2 (*formats.lv2, 10.0f, 20.0f, 30.0f);
        block.setSize (2, 1, false, false, true);
        block.clear();
        formats.process (block);

        setVst3Chunk (*formats.vst3, bytesOf (bytes));
        EXPECT_TRUE (formats.lv2->restoreStringProperty (key, bytes.toBase64Encoding().toStdString()));
        EXPECT_EQ (lv2Chunk (*formats.lv2), vst3Chunk (*formats.vst3));
    }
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
