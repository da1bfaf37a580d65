// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets as hosts load them: every .vstpreset through JUCE's VST3 hosting and every
// LV2 preset through lilv sets the three values of the preset table (the audio equals, bit for
// bit, the audio with those values set by hand), and a damaged or cut-off file leaves the
// plug-in's settings as they were and the host running.
// usage: quenrix_preset_tests VST3_BUNDLE LV2_BUNDLE VST3_PRESET_FOLDER PRESET_TABLE

#include "HostSupport.h"
#include "Lv2Host.h"
#include "Presets.h"

#include <gtest/gtest.h>

namespace
{
    // Shared by the tests and filled in by main before they run, since every path comes from the
    // command line. Each test loads its own plug-in from these bundles, so no plug-in's state
    // passes from one test to the next; only the paths are shared.
    juce::File vst3Bundle, lv2Bundle, vst3Presets, table;
    // One size serves both the preparing of the plug-ins and the slicing in render, so a plug-in
    // is never handed a block longer than it was loaded for.
    constexpr int blockSize = 256;

    // Settings in percent, 0 to 100, in the units of the preset table. The tests fill it by
    // position, so the order attack, sustain, mix has to stay.
    struct Values
    {
        float attack, sustain, mix;
    };

    // Hits with tails, loud and quiet, on both channels: every control changes this sound.
    juce::AudioBuffer<float> drums()
    {
        juce::AudioBuffer<float> audio (2, 48000);
        // The fixed seed gives the same noise on every call. Without it two renders at equal
        // settings would start from different input and could not be compared bit for bit.
        juce::Random random (30);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // A new hit starts every 9000 samples, so the 48000 samples hold five whole hits and
            // the first 3000 samples of a sixth. Hits 0, 2 and 4 are loud (0.8), hits 1, 3 and 5
            // quiet (0.03). At the end of a hit t is about 0.1875 s and the envelope has fallen to
            // exp (-2.25), about a tenth.
            const auto t = (float) (i % 9000) / 48000.0f;
            const auto level = (i / 9000) % 2 == 0 ? 0.8f : 0.03f;
            const auto hit = level * std::exp (-t * 12.0f) * std::sin (6.2831853f * 120.0f * t);
            // The noise is centred on zero and scaled with the hit's level, at most 0.01 of it
            // either way. It goes to the left channel only, so the two channels differ in more
            // than gain.
            audio.setSample (0, i, hit + 0.02f * level * (random.nextFloat() - 0.5f));
            audio.setSample (1, i, 0.7f * hit);
        }

        return audio;
    }

    // Feeds the drums through process one block at a time; process must leave its output in the
    // block it is given, which is then copied back over the input.
    template <typename Process>
    juce::AudioBuffer<float> render (Process&& process)
    {
        auto audio = drums();
        juce::AudioBuffer<float> block (2, blockSize);

        // Only whole blocks are processed: 48000 / 256 gives 187 blocks, or 47872 samples. The
        // last 128 samples stay as drums() made them, the same in every render, so they never
        // cause a difference.
        for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, audio, channel, start, blockSize);

            process (block);

            for (int channel = 0; channel < 2; ++channel)
                audio.copyFrom (channel, start, block, channel, 0, blockSize);
        }

        return audio;
    }

    // Compares bytes rather than values, so even a difference in the last bit of one sample
    // counts. The length is taken from a, and both buffers must have two channels and the same
    // length, as all results of render do.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    // Reads the table anew for each test that asks. An empty result is recorded as a failure
    // together with the reader's message, but the calling test still goes on.
    std::vector<quenrix::presets::Preset> presets()
    {
        juce::String error;
        auto result = quenrix::presets::readTable (table, error);
        EXPECT_FALSE (result.empty()) << error;
        return result;
    }

    // ---- VST3 through JUCE's hosting -------------------------------------------------------

    std::unique_ptr<juce::AudioPluginInstance> loadVst3()
    {
        // The error text is filled in by the loader and shown only if the load fails. The plug-in
        // comes back prepared at the rate and block size that the renders use.
        juce::String error;
        auto plugin = quenrix::host::load (vst3Bundle, 48000.0, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;

        if (plugin != nullptr)
            plugin->prepareToPlay (48000.0, blockSize);

        return plugin;
    }

    // VST3 parameters are normalised to 0..1, so percentages are divided by 100: an attack of 10
    // is sent as 0.1.
    void set (juce::AudioPluginInstance& plugin, Values values)
    {
        quenrix::host::findParameter (plugin, "Attack")->setValueNotifyingHost (values.attack / 100.0f);
        quenrix::host::findParameter (plugin, "Sustain")->setValueNotifyingHost (values.sustain / 100.0f);
        quenrix::host::findParameter (plugin, "Mix")->setValueNotifyingHost (values.mix / 100.0f);
    }

    // The tolerance, a thousandth of a percent, is for the float rounding of dividing by 100 and
    // multiplying back. The label says in a failure which preset or damaged copy was being
    // checked.
    void expectValues (juce::AudioPluginInstance& plugin, Values values, const juce::String& what)
    {
        EXPECT_NEAR (quenrix::host::findParameter (plugin, "Attack")->getValue() * 100.0f, values.attack, 1.0e-3f) << what;
        EXPECT_NEAR (quenrix::host::findParameter (plugin, "Sustain")->getValue() * 100.0f, values.sustain, 1.0e-3f) << what;
        EXPECT_NEAR (quenrix::host::findParameter (plugin, "Mix")->getValue() * 100.0f, values.mix, 1.0e-3f) << what;
    }

    // The plug-in keeps whatever state earlier blocks left in it, so two renders are comparable
    // only if both plug-ins were given the same blocks before.
    juce::AudioBuffer<float> renderVst3 (juce::AudioPluginInstance& plugin)
    {
        juce::MidiBuffer midi;
        return render ([&] (auto& block)
                       { plugin.processBlock (block, midi); });
    }

    // Loads a new instance each time, so the reference sound depends on the values alone and not
    // on an earlier render.
    juce::AudioBuffer<float> renderVst3At (Values values)
    {
        auto plugin = loadVst3();
        set (*plugin, values);
        return renderVst3 (*plugin);
    }

    juce::MemoryBlock readFile (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }

    TEST (Vst3Presets, EveryPresetSetsTheValuesOfTheTable)
    {
        const auto all = presets();
        // The loop below looks files up by the table's names and would not notice one too many;
        // comparing the counts first catches that.
        ASSERT_EQ (vst3Presets.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), (int) all.size());

        for (const auto& preset : all)
        {
            const auto file = vst3Presets.getChildFile (preset.name + ".vstpreset");
            // A new plug-in for each preset, so that values left by the preceding one cannot hide
            // a preset that sets nothing.
            auto plugin = loadVst3();
            ASSERT_TRUE (quenrix::host::loadVst3Preset (*plugin, readFile (file))) << file.getFullPathName();
            const Values values { preset.attack, preset.sustain, preset.mix };
            expectValues (*plugin, values, preset.name);
            EXPECT_TRUE (sameSamples (renderVst3 (*plugin), renderVst3At (values))) << preset.name;
        }
    }

    // Offset of the first occurrence of text. It searches raw bytes because a preset file mixes
    // binary data with XML, and strlen leaves the terminating zero out of the match. If the text
    // is absent, a failure is recorded and the file's size is returned.
    size_t find (const juce::MemoryBlock& file, const char* text)
    {
        const auto* begin = static_cast<const char*> (file.getData());
        const auto* at = std::search (begin, begin + file.getSize(), text, text + std::strlen (text));
        EXPECT_NE (at, begin + file.getSize()) << text;
        return (size_t) (at - begin);
    }

    // Damaged copies of a preset file: cut off before its state is whole, or with one part
    // changed. (A file that loses only the controller's entry at its very end still holds the
    // whole state of the plug-in; the VST3 SDK's reader loads that, as it should.)
    std::vector<std::pair<juce::String, juce::MemoryBlock>> damaged (const juce::MemoryBlock& file, std::initializer_list<std::pair<const char*, const char*>> swaps)
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> copies;
        const auto list = find (file, "List");

        // The cuts run from an empty file, through the first bytes, to just before the closing XML
        // tag, then to just before the chunk list and to 8 and 20 bytes from its start, which keep
        // its name but lose what follows.
        for (auto length : { (size_t) 0, (size_t) 3, (size_t) 40, (size_t) 48, (size_t) 60, find (file, "</PARAMETERS>"), list, list + 8, list + 20 })
            copies.emplace_back ("cut to " + juce::String (length) + " bytes", juce::MemoryBlock (file.getData(), length));

        for (const auto& [from, to] : swaps)
        {
            auto copy = file;
            // Overwrites in place, so each replacement must be as long as the text it replaces;
            // then the file's size and all offsets stay right and the swapped name is the only
            // damage.
            std::memcpy ((char*) copy.getData() + find (file, from), to, std::strlen (to));
            copies.emplace_back (juce::String ("'") + from + "' made '" + to + "'", copy);
        }

        return copies;
    }

    TEST (Vst3Presets, ADamagedFileLeavesTheSettingsAsTheyWere)
    {
        const Values before { 10.0f, 20.0f, 30.0f };
        const auto expected = renderVst3At (before);
        const auto file = readFile (vst3Presets.getChildFile ("Parallel Punch.vstpreset"));
        // The fixed cuts go up to 60 bytes and copy from the file's start, so the file has to be
        // longer than that for them to be real cuts.
        ASSERT_GT (file.getSize(), 100u);

        // The header's magic, the chunk list's and the chunks' names, the state's own magic and its XML.
        for (const auto& [what, copy] : damaged (file, { { "VST3", "VST4" }, { "List", "Lost" }, { "Comp", "Camp" }, { "VC2!", "VC3!" }, { "<PARAMETERS>", "<PARAMETERX>" } }))
        {
            auto plugin = loadVst3();
            set (*plugin, before);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();
            // VST3 hands parameter changes to the processor along with a process call, so one
            // block is run to deliver the settings before the damaged file is loaded.
            plugin->processBlock (silence, midi);

            // The result is not checked: what matters is that the settings and the sound stay the
            // same, whatever the loader reports.
            quenrix::host::loadVst3Preset (*plugin, copy);
            expectValues (*plugin, before, what);

            // The host goes on: the plug-in still processes, as set before.
            auto fresh = loadVst3();
            set (*fresh, before);
            // The reference plug-in also runs one block after its settings, so both renders start
            // after the same number of processed samples.
            fresh->processBlock (silence, midi);
            EXPECT_TRUE (sameSamples (renderVst3 (*plugin), renderVst3 (*fresh))) << what;
        }

        // Guards the test itself: if two different settings gave the same audio, the equal sounds
        // above would prove nothing.
        EXPECT_FALSE (sameSamples (expected, renderVst3At ({ 100.0f, 0.0f, 50.0f }))) << "the fixture does not tell settings apart";
    }

    // ---- LV2 through lilv ------------------------------------------------------------------

    std::unique_ptr<quenrix::lv2::Plugin> loadLv2()
    {
        std::string error;
        auto plugin = quenrix::lv2::Plugin::load (lv2Bundle.getFullPathName().toStdString(), 48000.0, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    juce::AudioBuffer<float> renderLv2 (quenrix::lv2::Plugin& plugin)
    {
        // The plug-in writes to buffers apart from its input, so its output lands here first and
        // is then copied into the block, where render expects it.
        juce::AudioBuffer<float> out (2, blockSize);
        return render ([&] (auto& block)
                       {
                           plugin.process (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
                           block.makeCopyOf (out); });
    }

    // LV2 controls take the percentages as they are, with no division by 100 as in the VST3 set:
    // 10 is sent as 10.
    std::unique_ptr<quenrix::lv2::Plugin> lv2At (Values values)
    {
        auto plugin = loadLv2();
        plugin->setParameter ("attack", values.attack);
        plugin->setParameter ("sustain", values.sustain);
        plugin->setParameter ("mix", values.mix);
        return plugin;
    }

    TEST (Lv2Presets, EveryPresetSetsTheValuesOfTheTable)
    {
        const auto all = presets();
        const auto folder = lv2Bundle.getChildFile ("presets");
        ASSERT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.ttl").size(), (int) all.size());

        for (const auto& preset : all)
        {
            const auto file = folder.getChildFile (quenrix::presets::lv2FileName (preset.name));
            auto plugin = loadLv2();
            ASSERT_TRUE (plugin->restoreState (file.loadFileAsString().toStdString())) << file.getFullPathName();
            // The host's own controls (the ports) show the preset's values.
            EXPECT_EQ (plugin->controlValue ("attack"), preset.attack) << preset.name;
            // Compared exactly, unlike the VST3 values, because nothing is scaled to 0..1 and back
            // on the way.
            EXPECT_EQ (plugin->controlValue ("sustain"), preset.sustain) << preset.name;
            EXPECT_EQ (plugin->controlValue ("mix"), preset.mix) << preset.name;
            // Rendered once and kept for both comparisons; a second render from this plug-in would
            // start from the state the first one left.
            const auto got = renderLv2 (*plugin);
            EXPECT_TRUE (sameSamples (got, renderLv2 (*lv2At ({ preset.attack, preset.sustain, preset.mix })))) << preset.name;
            // The VST3 at the same values sounds the same.
            EXPECT_TRUE (sameSamples (got, renderVst3At ({ preset.attack, preset.sustain, preset.mix }))) << preset.name;
        }
    }

    // A file cut short or not Turtle at all changes nothing; a port the plug-in lacks is passed
    // over and the others are set, as a host applies such a preset.
    TEST (Lv2Presets, ADamagedFileChangesOnlyWhatItStillSays)
    {
        const Values before { 10.0f, 20.0f, 30.0f };
        const auto turtle = lv2Bundle.getChildFile ("presets/Parallel_Punch.ttl").loadFileAsString();
        // replace() returns the text unchanged when it finds no match, so without this check the
        // renamed-symbol case could turn into an undamaged preset.
        ASSERT_TRUE (turtle.contains ("lv2:symbol \"attack\""));
        // Each row is a name, the damaged text and the values expected afterwards. In the last row
        // attack keeps its 10 because its symbol matches no port, while sustain goes from 20 to 0
        // and mix from 30 to 50, as the preset says.
        const std::tuple<juce::String, juce::String, Values> copies[] = {
            { "cut to nothing", {}, before },
            { "cut to 10 characters", turtle.substring (0, 10), before },
            { "cut before its ports", turtle.substring (0, turtle.indexOf ("lv2:port")), before },
            { "not Turtle", "\x01\x02 <<< \"" + turtle.substring (40), before },
            { "attack under another symbol", turtle.replace ("lv2:symbol \"attack\"", "lv2:symbol \"atack\""), { before.attack, 0.0f, 50.0f } },
        };

        for (const auto& [what, copy, expected] : copies)
        {
            auto plugin = lv2At (before);
            plugin->restoreState (copy.toStdString());
            EXPECT_EQ (plugin->controlValue ("attack"), expected.attack) << what;
            EXPECT_EQ (plugin->controlValue ("sustain"), expected.sustain) << what;
            EXPECT_EQ (plugin->controlValue ("mix"), expected.mix) << what;
            // Both plug-ins are new and have processed nothing yet, so their sound can differ only
            // through their settings.
            EXPECT_TRUE (sameSamples (renderLv2 (*plugin), renderLv2 (*lv2At (expected)))) << what;
        }

        EXPECT_FALSE (sameSamples (renderLv2 (*lv2At (before)), renderLv2 (*lv2At ({ 100.0f, 0.0f, 50.0f })))) << "the fixture does not tell settings apart";
    }

    // The manifest lists the table's presets and nothing else: no "Default" that sets nothing.
    TEST (Lv2Presets, TheManifestListsTheTableOnly)
    {
        const auto manifest = lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto all = presets();
        int listed = 0;

        // Searching on from one character past the last match keeps the same entry from being
        // counted twice; indexOf gives -1 when there are no more, which ends the loop.
        for (auto from = manifest.indexOf ("a pset:Preset"); from >= 0; from = manifest.indexOf (from + 1, "a pset:Preset"))
            ++listed;

        // The count catches an entry too many, and the labels below catch a table preset that is
        // absent or misnamed.
        EXPECT_EQ (listed, (int) all.size());
        EXPECT_FALSE (manifest.contains ("\"Default\""));

        for (const auto& preset : all)
            EXPECT_TRUE (manifest.contains ("rdfs:label \"" + preset.name + "\"")) << preset.name;
    }
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Checked after InitGoogleTest, which takes its own flags out of argc and argv; what remains
    // is the program's name and the four paths.
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s VST3_BUNDLE LV2_BUNDLE VST3_PRESET_FOLDER PRESET_TABLE\n", argv[0]);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths are resolved against the working directory, while getChildFile takes an
    // absolute path as it is.
    vst3Bundle = cwd.getChildFile (argv[1]);
    lv2Bundle = cwd.getChildFile (argv[2]);
    vst3Presets = cwd.getChildFile (argv[3]);
    table = cwd.getChildFile (argv[4]);
    // Sets up JUCE's message manager, which hosting plug-ins relies on, and must stay alive until
    // the last test is done.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
