// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP's state: the processor's chunk through clap.state, and the hostile chunks of the
// state tests and the fuzzer's corpus.

#include "ClapTestSupport.h"

using namespace clap_tests;

namespace
{
    // The processor's chunk: a magic number, the XML's length, the XML and a zero.
    std::vector<uint8_t> chunkFor (const std::string& xml, int32_t declaredLength = -1)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (declaredLength != -1 ? declaredLength : (int32_t) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        const auto* data = static_cast<const uint8_t*> (out.getData());
        return { data, data + out.getDataSize() };
    }

    std::vector<double> valuesOf (const quenrix::clap::Plugin& plugin)
    {
        std::vector<double> values;

        for (const auto& p : plugin.parameters())
            values.push_back (plugin.value (p.id).value_or (-1.0));

        return values;
    }

    void setValues (quenrix::clap::Plugin& plugin, double attack, double sustain, double mix)
    {
        plugin.queueValue (idOf (plugin, "Attack"), attack);
        plugin.queueValue (idOf (plugin, "Sustain"), sustain);
        plugin.queueValue (idOf (plugin, "Mix"), mix);
        plugin.flush();
    }
} // namespace

// The chunk the VST3 keeps, byte for byte, moved between instances and read in pieces.
TEST (ClapPlugin, StateIsTheProcessorsChunk)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto fresh = plugin->saveState();
    ASSERT_TRUE (fresh.has_value());
    EXPECT_EQ (*fresh, chunkFor (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="attack" value="0.0"/><PARAM id="mix" value="0.0"/><PARAM id="sustain" value="0.0"/></PARAMETERS>)"));

    setValues (*plugin, 12.5, 67.25, 99.0);
    const auto saved = plugin->saveState();
    ASSERT_TRUE (saved.has_value());

    for (const size_t piece : { 0u, 1u, 7u })
    {
        auto other = load();
        ASSERT_NE (other, nullptr);
        ASSERT_TRUE (other->loadState (*saved, piece)) << "read in pieces of " << piece;
        EXPECT_EQ (valuesOf (*other), (std::vector<double> { 12.5, 67.25, 99.0 })) << "read in pieces of " << piece;
        EXPECT_EQ (other->saveState(), saved);
        EXPECT_TRUE (other->outputEvents().empty());
    }
}

// Damaged, truncated or failing streams change nothing, and the plug-in goes on processing.
TEST (ClapPlugin, HostileStatesChangeNothing)
{
    const auto good = chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)");
    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        { "empty", {} },
        { "eight bytes", { good.begin(), good.begin() + 8 } },
        { "wrong magic", wrongMagic },
        { "declared length zero", chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)", 0) },
        { "declared length negative", chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)", -7) },
        { "not xml", chunkFor ("attack=90") },
        { "other root", chunkFor (R"(<SETTINGS><PARAM id="attack" value="90.0"/></SETTINGS>)") },
    };

    // Cut anywhere before the parameter's element is whole (after it, what is there is used, as
    // the VST3 does: State.DeclaredLengthBeyondTheDataUsesWhatIsThere).
    const auto whole = 8 + std::string (good.begin() + 8, good.end()).find ("/>") + 2;

    for (size_t cut = 9; cut < whole; cut += 2)
        cases.push_back ({ "cut at " + std::to_string (cut), { good.begin(), good.begin() + (long) cut } });

    auto plugin = load (256);
    ASSERT_NE (plugin, nullptr);
    setValues (*plugin, 12.0, 34.0, 56.0);
    const std::vector<double> before { 12.0, 34.0, 56.0 };

    for (const auto& [name, bytes] : cases)
    {
        setValues (*plugin, 12.0, 34.0, 56.0);
        plugin->loadState (bytes);
        EXPECT_EQ (valuesOf (*plugin), before) << name;
        EXPECT_FALSE (plugin->loadState (good, 5, true)) << "a stream that fails at its end";
        EXPECT_EQ (valuesOf (*plugin), before) << "after a failing stream";

        std::vector<float> left (256, 0.25f), right (256, -0.25f);
        float* channels[2] = { left.data(), right.data() };
        ASSERT_EQ (plugin->process (channels, channels, 256), CLAP_PROCESS_CONTINUE) << name;
        ASSERT_TRUE (std::isfinite (left[255]) && std::isfinite (right[255])) << name;
    }
}

// Every input of the fuzzer's corpus restores legal values (0 to 100 on the 0.01 grid) or none,
// and what it restored saves and restores again to the same values.
TEST (ClapPlugin, FuzzCorpusRestoresLegalValuesOrNothing)
{
    const auto files = fuzzCorpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GT (files.size(), 10);
    auto plugin = load (256);
    ASSERT_NE (plugin, nullptr);

    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        const auto* bytes = static_cast<const uint8_t*> (data.getData());
        plugin->loadState ({ bytes, bytes + data.getSize() });

        for (const auto v : valuesOf (*plugin))
        {
            ASSERT_TRUE (v >= 0.0 && v <= 100.0) << file.getFileName() << ": " << v;
            ASSERT_LT (std::abs (v * 100.0 - std::round (v * 100.0)), 0.01) << file.getFileName() << ": " << v;
        }

        const auto saved = plugin->saveState();
        ASSERT_TRUE (saved.has_value());
        auto other = load (256);
        ASSERT_TRUE (other->loadState (*saved));
        ASSERT_EQ (valuesOf (*other), valuesOf (*plugin)) << file.getFileName();
    }
}
