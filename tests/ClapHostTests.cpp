// SPDX-License-Identifier: AGPL-3.0-or-later
// The built .clap, loaded by our CLAP host as a host loads it (dlopen, clap_entry, the factory,
// create, init, activate, process, deactivate), against the model of the audio path and against
// the built VST3 loaded through JUCE's VST3 hosting (state in ClapStateTests.cpp, the window in
// ClapWindowTests.cpp). With --control FILE.clap [ID] it instead runs another maker's CLAP
// through the same host, which shows that the host side is right.

#include "AllocationCounter.h"
#include "ClapTestSupport.h"
#include "HostSupport.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

using namespace clap_tests;

// The CLAP descriptor is compared with what JUCE's scan reports for the VST3, so name, vendor and
// version cannot drift apart between the two formats. The rest of the test then talks to the
// library's C interface directly.
TEST (ClapPlugin, DescribesItselfAsTheVst3Does)
{
    const auto descriptions = quenrix::host::scan (vst3Bundle);
    ASSERT_EQ (descriptions.size(), 1);
    const auto& vst3 = *descriptions[0];

    std::string error;
    const auto listed = quenrix::clap::Plugin::list (clapFile, error);
    ASSERT_EQ (listed.size(), 1u) << error;
    const auto& d = listed[0];
    EXPECT_EQ (d.id, "com.quenrix.transient-designer");
    EXPECT_EQ (d.name, vst3.name.toStdString());
    EXPECT_EQ (d.vendor, vst3.manufacturerName.toStdString());
    EXPECT_EQ (d.version, vst3.version.toStdString());
    EXPECT_EQ (d.url, "https://quenrix.example");
    EXPECT_EQ (d.features, (std::vector<std::string> { "audio-effect", "transient-shaper", "stereo" }));

    // What a host must not be given: another id, an unknown factory.
    auto* handle = dlopen (clapFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr);
    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    ASSERT_NE (entry, nullptr);
    // CLAP requires init to succeed before get_factory is called, and deinit before the library is
    // unloaded.
    ASSERT_TRUE (entry->init (clapFile.c_str()));
    EXPECT_EQ (entry->get_factory ("clap.no-such-factory"), nullptr);
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    // The file holds one plug-in, so index 1 is the first one out of range.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
    // The smallest host that can be passed: name, vendor, URL and version, no extensions, and
    // empty callbacks for restart, process and main-thread requests.
    clap_host_t host { CLAP_VERSION_INIT, nullptr, "t", "t", "t", "1", [] (const clap_host_t*, const char*) -> const void*
                       { return nullptr; },
                       [] (const clap_host_t*) {},
                       [] (const clap_host_t*) {},
                       [] (const clap_host_t*) {} };
    EXPECT_EQ (factory->create_plugin (factory, &host, "com.quenrix.other"), nullptr);
    // Here the id is the right one, so only the host's version can be the reason for the refusal.
    host.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &host, "com.quenrix.transient-designer"), nullptr) << "a pre-1.0 host";
    entry->deinit();
    dlclose (handle);
}

TEST (ClapPlugin, HasOneStereoPortEachWayAndNoLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto inputs : { true, false })
    {
        const auto ports = plugin->ports (inputs);
        ASSERT_EQ (ports.size(), 1u) << inputs;
        EXPECT_EQ (ports[0].channels, 2u);
        EXPECT_EQ (ports[0].type, "stereo");
        EXPECT_NE (ports[0].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    }

    // The comparison is with an optional that holds 0, so a plug-in that reports no latency at all
    // would fail too.
    EXPECT_EQ (plugin->latency(), std::optional<uint32_t> (0));
}

// The ids are the VST3's (its hash of each parameter's id): they must never change.
TEST (ClapPlugin, PublishesTheVst3sParameters)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    auto vst3 = quenrix::host::load (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;

    // The order counts as well, since the loop compares by index. The hash multiplies by 31 and
    // adds each character: "mix" gives (109 x 31 + 105) x 31 + 120 = 108124.
    const std::tuple<const char*, uint32_t> expected[] = { { "Attack", 740224584u }, { "Sustain", 295592483u }, { "Mix", 108124u } };
    ASSERT_EQ (plugin->parameters().size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& p = plugin->parameters()[i];
        const auto& [name, id] = expected[i];
        EXPECT_EQ (p.name, name);
        EXPECT_EQ (p.id, id) << name;
        // Compared as a whole, so a flag added later fails here just as a missing one does.
        EXPECT_EQ (p.flags, (uint32_t) CLAP_PARAM_IS_AUTOMATABLE) << name;
        EXPECT_EQ (p.minimum, 0.0);
        EXPECT_EQ (p.maximum, 100.0);
        // JUCE gives the VST3's default between 0 and 1, while the CLAP publishes plain values up
        // to 100.
        EXPECT_EQ (p.defaultValue, 100.0 * quenrix::host::findParameter (*vst3, name)->getDefaultValue()) << name;
        EXPECT_EQ (plugin->value (p.id), std::optional (p.defaultValue)) << name;
    }

    // An unknown id must come back empty; a plain 0 would look like a real value.
    EXPECT_FALSE (plugin->value (12345).has_value());
    EXPECT_FALSE (plugin->valueToText (12345, 1.0).has_value());
    EXPECT_FALSE (plugin->textToValue (12345, "1").has_value());
}

TEST (ClapPlugin, ConvertsTextAsTheVst3Does)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    auto vst3 = quenrix::host::load (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;

    for (const auto* name : { "Attack", "Mix" })
    {
        const auto id = idOf (*plugin, name);
        auto* reference = quenrix::host::findParameter (*vst3, name);

        // The VST3 side takes normalised values, so each is divided by 100 and clamped first: -5
        // is compared with the text for 0 and 150 with the text for 1. 0.004, 0.005 and 99.996 lie
        // around half steps of the 0.01 grid.
        for (const double value : { 0.0, 0.004, 0.005, 12.345, 50.0, 99.996, 100.0, -5.0, 150.0 })
            EXPECT_EQ (plugin->valueToText (id, value), std::optional (reference->getText ((float) juce::jlimit (0.0, 1.0, value / 100.0), 128).toStdString()))
                << name << " at " << value;

        // Text without a number, such as "abc" or an empty string, must still give a value, namely
        // the one the VST3 reads from it.
        for (const auto* text : { "12.34", "0", "100", "33.337", " 42.5 ", "abc", "150", "-3", "" })
        {
            const auto value = plugin->textToValue (id, text);
            ASSERT_TRUE (value.has_value()) << text;
            EXPECT_FLOAT_EQ ((float) *value, 100.0f * reference->getValueForText (text)) << name << " from '" << text << "'";
        }

        // NaN has no text, so the call must fail.
        EXPECT_FALSE (plugin->valueToText (id, std::nan ("")).has_value());
    }
}

// Set through events at the first sample, then blocks without events, of every size.
TEST (ClapPlugin, RendersAsTheModel)
{
    // Attack, sustain and mix in percent. The last setting has mix 0, which leaves the dry signal.
    const Setting settings[] = { { 75.0f, 50.0f, 87.5f }, { 100.0f, 0.0f, 100.0f }, { 0.0f, 100.0f, 33.33f }, { 20.0f, 10.0f, 0.0f } };

    // 12,000 samples are not a multiple of 64, 441 or 4096, so those runs end on a short block:
    // 441 leaves 93 samples. 4096 is also the maximum the plug-in is loaded with.
    for (const auto& s : settings)
        for (const uint32_t blockSize : { 1u, 64u, 441u, 4096u })
        {
            auto plugin = load (4096);
            ASSERT_NE (plugin, nullptr);
            plugin->queueValue (idOf (*plugin, "Attack"), s.attack);
            plugin->queueValue (idOf (*plugin, "Sustain"), s.sustain);
            plugin->queueValue (idOf (*plugin, "Mix"), s.mix);

            auto left = signals::drumHits (12000, 3000, 0.9f);
            auto right = signals::burstThenQuietTone (12000);
            auto expectedLeft = left, expectedRight = right;
            render (*plugin, left, right, blockSize);

            // The values as the plug-in holds them, on its 0.01 grid.
            const auto value = [&] (const char* name)
            { return (float) plugin->value (idOf (*plugin, name)).value_or (-1.0); };
            // Half a grid step is the furthest that snapping can move a value.
            ASSERT_NEAR (value ("Mix"), s.mix, 0.005f);
            reference::Processor model;
            // One call over the whole signal, whatever the plug-in's block size, so the result
            // must not depend on how the audio is cut.
            model.process (expectedLeft, expectedRight, value ("Attack"), value ("Sustain"), value ("Mix"));

            const auto what = "attack " + std::to_string (s.attack) + ", sustain " + std::to_string (s.sustain) + ", mix " + std::to_string (s.mix)
                              + ", blocks of " + std::to_string (blockSize);
            expectModel (left, expectedLeft, "left, " + what);
            expectModel (right, expectedRight, "right, " + what);
        }
}

// Events inside a block take effect at their sample; NaN keeps the value, out-of-range values
// are clamped, unknown ids are ignored, and separate input and output buffers work as in place.
TEST (ClapPlugin, AppliesValueEventsAtTheirOffsets)
{
    // One value to send: the sample offset in the block, the parameter's name and the plain value.
    // An empty name stands for an id the plug-in does not have.
    struct Event
    {
        uint32_t time;
        const char* name;
        double value;
    };

    // The events go to the plug-in, the pieces to the model. Both must describe the same course of
    // values over the 1024 samples.
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<std::pair<uint32_t, Setting>> pieces; // from each offset on, the model's values
    };

    const auto nan = std::nan ("");
    // Attack and sustain count as 0 in the pieces until an event sets them, which relies on their
    // defaults; mix is always set at sample 0. Of two events at sample 700 the later one wins,
    // giving attack 70. The NaN at 200 starts no piece because nothing changes there, and 12.345
    // is expected as 12.35.
    const Case cases[] = {
        { "one change mid-block", { { 0, "Mix", 100 }, { 0, "Attack", 80 }, { 300, "Attack", 10 } }, { { 0, { 80, 0, 100 } }, { 300, { 10, 0, 100 } } } },
        { "neighbouring samples", { { 0, "Mix", 100 }, { 1, "Sustain", 60 }, { 2, "Sustain", 0 }, { 3, "Attack", 90 } }, { { 0, { 0, 0, 100 } }, { 1, { 0, 60, 100 } }, { 2, { 0, 0, 100 } }, { 3, { 90, 0, 100 } } } },
        { "last sample, and two at one time", { { 0, "Mix", 50 }, { 700, "Attack", 40 }, { 700, "Attack", 70 }, { 1023, "Mix", 100 } }, { { 0, { 0, 0, 50 } }, { 700, { 70, 0, 50 } }, { 1023, { 70, 0, 100 } } } },
        { "out of range, NaN, snapped", { { 0, "Mix", 150 }, { 0, "Attack", -20 }, { 200, "Attack", nan }, { 400, "Sustain", 12.345 } }, { { 0, { 0, 0, 100 } }, { 400, { 0, 12.35f, 100 } } } },
        { "an unknown id", { { 0, "Mix", 100 }, { 0, "", 50 }, { 500, "Attack", 55 } }, { { 0, { 0, 0, 100 } }, { 500, { 55, 0, 100 } } } },
    };

    for (const auto& c : cases)
    {
        auto plugin = load (1024);
        ASSERT_NE (plugin, nullptr);

        // 77 is none of the three published ids.
        for (const auto& e : c.events)
            plugin->queueValue (*e.name != 0 ? idOf (*plugin, e.name) : 77u, e.value, e.time);

        const auto in = signals::drumHits (1024, 256, 0.8f);
        auto inRight = signals::sine (1024, 0.013f, 0.5f);
        std::vector<float> outLeft (1024), outRight (1024);
        const float* ins[2] = { in.data(), inRight.data() };
        float* outs[2] = { outLeft.data(), outRight.data() };
        ASSERT_EQ (plugin->process (ins, outs, 1024), CLAP_PROCESS_CONTINUE) << c.what;

        // One model runs through all the pieces, so its envelopes carry on across each change. A
        // plug-in that reset them when it split the block at an event would differ from it.
        reference::Processor model;
        std::vector<float> expectedLeft, expectedRight;

        for (size_t k = 0; k < c.pieces.size(); ++k)
        {
            // A piece ends where the next begins, and the last at 1024: the first case is cut into
            // samples 0 to 299 and 300 to 1023.
            const auto from = c.pieces[k].first, to = k + 1 < c.pieces.size() ? c.pieces[k + 1].first : 1024u;
            std::vector<float> l (in.begin() + from, in.begin() + to), r (inRight.begin() + from, inRight.begin() + to);
            const auto& s = c.pieces[k].second;
            model.process (l, r, s.attack, s.sustain, s.mix);
            expectedLeft.insert (expectedLeft.end(), l.begin(), l.end());
            expectedRight.insert (expectedRight.end(), r.begin(), r.end());
        }

        expectModel (outLeft, expectedLeft, std::string ("left, ") + c.what);
        expectModel (outRight, expectedRight, std::string ("right, ") + c.what);
        // The signal generator gives the same samples again, so the input can be checked without a
        // saved copy.
        EXPECT_EQ (in, signals::drumHits (1024, 256, 0.8f)) << "the input was written to";
    }
}

// Values the host sends while not processing land on the parameter's 0.01 grid, clamped.
TEST (ClapPlugin, FlushAppliesValuesOnTheGrid)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto id = idOf (*plugin, "Sustain");
    // The value sent and the hundredths expected: 12.345 becomes 12.35, or 1235, 99.999 rounds up
    // to the maximum, and 250 and -1 are clamped.
    const std::pair<double, long> cases[] = { { 12.345, 1235 }, { 0.004, 0 }, { 99.999, 10000 }, { 33.3333, 3333 }, { 100.0, 10000 }, { 0.0, 0 }, { 250.0, 10000 }, { -1.0, 0 }, { 64.0, 6400 } };

    for (const auto& [sent, hundredths] : cases)
    {
        plugin->queueValue (id, sent);
        plugin->flush();
        const auto held = plugin->value (id).value_or (-1.0);
        // Rounding alone would accept a value off the grid: 33.3333 left as it is also rounds to
        // 3333. The second check catches it, being 0.33 hundredths away.
        EXPECT_EQ (std::lround (held * 100.0), hundredths) << sent;
        EXPECT_NEAR (held * 100.0, (double) hundredths, 1e-3) << sent;
        EXPECT_TRUE (plugin->outputEvents().empty()) << "the host's own value was sent back";
        EXPECT_FALSE (plugin->takeFlushRequest()) << "the host's own value asked for a flush";
    }

    // The last case left the parameter at 64, and that value has to survive.
    plugin->queueValue (id, std::nan (""));
    plugin->flush();
    EXPECT_EQ (plugin->value (id), std::optional ((double) 64.0f)) << "NaN reached the parameter";
}

// The same values sent to the VST3 (normalised) and the CLAP (plain), off the grid: the same bits.
TEST (ClapPlugin, RendersTheVst3sBits)
{
    auto plugin = load (512);
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    auto vst3 = quenrix::host::load (vst3Bundle, 48000.0, 512, error);
    ASSERT_NE (vst3, nullptr) << error;

    // None of these values is on the 0.01 grid, so both formats have to round them the same way,
    // although one receives 63.337 and the other 0.63337.
    for (const auto& [name, value] : { std::pair { "Attack", 63.337 }, std::pair { "Sustain", 41.004 }, std::pair { "Mix", 77.777 } })
    {
        plugin->queueValue (idOf (*plugin, name), value);
        quenrix::host::findParameter (*vst3, name)->setValueNotifyingHost ((float) (value / 100.0));
    }

    // The channel layout, rate and block size are set before prepareToPlay, which prepares for
    // them.
    vst3->setPlayConfigDetails (2, 2, 48000.0, 512);
    vst3->prepareToPlay (48000.0, 512);
    auto left = signals::drumHits (9000, 2500, 0.9f), right = signals::noise (9000, 0.4f, 3);
    juce::AudioBuffer<float> reference (2, 9000);
    reference.copyFrom (0, 0, left.data(), 9000);
    reference.copyFrom (1, 0, right.data(), 9000);
    juce::MidiBuffer midi;

    // Each block is a view into the reference buffer, so the VST3's output replaces its input
    // there. Both plug-ins get blocks of 512 and a last one of 296, as 9000 = 17 x 512 + 296.
    for (int start = 0; start < 9000; start += 512)
    {
        const auto n = std::min (512, 9000 - start);
        float* channels[2] = { reference.getWritePointer (0) + start, reference.getWritePointer (1) + start };
        juce::AudioBuffer<float> block (channels, 2, n);
        vst3->processBlock (block, midi);
    }

    render (*plugin, left, right, 512);

    for (size_t i = 0; i < left.size(); ++i)
    {
        // No tolerance: the two formats must agree to the bit.
        ASSERT_EQ (left[i], reference.getSample (0, (int) i)) << "left sample " << i;
        ASSERT_EQ (right[i], reference.getSample (1, (int) i)) << "right sample " << i;
    }
}

TEST (ClapPlugin, ProcessNeverAllocates)
{
    if (! allocation_counter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    auto plugin = load (512);
    ASSERT_NE (plugin, nullptr);
    auto left = signals::drumHits (512, 100, 0.9f), right = signals::noise (512, 0.5f, 7);
    // The same pointers serve as input and output below, so this also covers processing in place.
    float* channels[2] = { left.data(), right.data() };
    const auto attack = idOf (*plugin, "Attack"), mix = idOf (*plugin, "Mix");

    for (int block = 0; block < 200; ++block)
    {
        // Both values differ from those of the block before, so no block is free of changes. The
        // offsets 17 and 300 put the changes inside the block, and they are queued in ascending
        // order, as CLAP wants its events.
        plugin->queueValue (attack, block % 100, 17);
        plugin->queueValue (mix, 100 - block % 100, 300);
        // The host's event list is made before the block; only the plug-in's process is counted.
        allocation_counter::Scope scope;
        const auto status = plugin->process (channels, channels, 512);
        // Read before the assertions, so that nothing they allocate can enter the count.
        const auto count = scope.count();
        ASSERT_EQ (status, CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (count, 0) << "block " << block;
    }
}

// Another maker's CLAP through the same host: created, activated, processing stereo audio into
// finite, audible output, with its parameters readable and its state saved and loaded.
TEST (ClapControl, AnotherMakersPluginRunsThroughTheHost)
{
    if (controlFile.empty())
        GTEST_SKIP() << "no --control plug-in given";

    std::string error;
    auto plugin = quenrix::clap::Plugin::load (controlFile, 48000.0, 512, error, controlId);
    ASSERT_NE (plugin, nullptr) << error;
    std::cout << "control: " << plugin->descriptor().name << " (" << plugin->descriptor().id << ") by " << plugin->descriptor().vendor << ", "
              << plugin->parameters().size() << " parameters\n";
    // The buffers below are stereo, so the first output port must have two channels; at() throws
    // if there is no output port.
    ASSERT_FALSE (plugin->ports (true).empty());
    ASSERT_EQ (plugin->ports (false).at (0).channels, 2u);

    for (const auto& p : plugin->parameters())
        ASSERT_TRUE (plugin->value (p.id).has_value()) << p.name;

    auto left = signals::sine (48000, 0.02f, 0.5f), right = signals::sine (48000, 0.031f, 0.5f);
    const auto input = left;
    std::vector<float> outLeft (left.size()), outRight (left.size());
    double energy = 0.0, correlation = 0.0;

    // 48,000 samples are one second at the rate the plug-in was loaded with, and the last block
    // has 384 samples.
    for (size_t start = 0; start < left.size(); start += 512)
    {
        const auto n = (uint32_t) std::min<size_t> (512, left.size() - start);
        const float* ins[2] = { left.data() + start, right.data() + start };
        float* outs[2] = { outLeft.data() + start, outRight.data() + start };
        ASSERT_NE (plugin->process (ins, outs, n), CLAP_PROCESS_ERROR);
    }

    for (size_t i = 0; i < outLeft.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (outLeft[i]) && std::isfinite (outRight[i])) << i;
        energy += (double) outLeft[i] * outLeft[i];
        correlation += (double) outLeft[i] * input[i];
    }

    // An energy of 100 over 48,000 samples is an RMS of about 0.046.
    EXPECT_GT (energy, 100.0) << "the control's output is silent";
    // If the output were the input times a gain g, the correlation would be the energy divided by
    // g, so gains below 10 pass. An inverted or unrelated output does not.
    EXPECT_GT (correlation, 0.1 * energy) << "the control's output is unrelated to its input";
    const auto state = plugin->saveState();
    ASSERT_TRUE (state.has_value());
    EXPECT_TRUE (plugin->loadState (*state));
}

int main (int argc, char** argv)
{
    // GoogleTest removes its own options from argv first, so the counts below see only the
    // program's arguments.
    testing::InitGoogleTest (&argc, argv);

    if (argc >= 3 && std::string (argv[1]) == "--control")
    {
        controlFile = argv[2];
        controlId = argc > 3 ? argv[3] : "";
        // Set after InitGoogleTest, so it overrides a filter from the command line. The other
        // tests need files that this path never sets.
        testing::GTEST_FLAG (filter) = "ClapControl.*";
        return RUN_ALL_TESTS();
    }

    if (argc != 4)
    {
        std::cerr << "usage: " << argv[0] << " PLUGIN.clap VST3_BUNDLE FUZZ_CORPUS | --control OTHER.clap [PLUGIN_ID]\n";
        return 2;
    }

    clapFile = argv[1];
    vst3Bundle = juce::File (argv[2]);
    fuzzCorpus = juce::File (argv[3]);
    // JUCE's message manager has to live while the tests host the VST3, and it is shut down after
    // they return. The control test skips itself on this path, since no control file was given.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
