// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading saved state on its own: bytes in, a clean tree or nothing out.

#include "state/StateReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // A chunk as getStateInformation writes one: magic, length, the text and a zero byte.
    juce::MemoryBlock chunkFor (const char* text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        const auto length = (juce::int32) std::strlen (text);
        out.writeInt (length);
        out.write (text, (size_t) length);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    const std::vector<quenrix::state::CurrentValue> current { { "attack", 12.0 }, { "sustain", 34.0 }, { "mix", 56.0 } };

    std::optional<juce::ValueTree> read (const char* text)
    {
        const auto chunk = chunkFor (text);
        return quenrix::state::readState (chunk.getData(), (int) chunk.getSize(), "PARAMETERS", current);
    }

    juce::ValueTree child (const juce::ValueTree& tree, const char* id) { return tree.getChildWithProperty ("id", id); }
} // namespace

TEST (StateReader, CleanChunkComesBackAsItsTree)
{
    const auto tree = read (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="attack" value="25.0"/><PARAM id="mix" value="100.0"/><PARAM id="sustain" value="50.0"/></PARAMETERS>)");
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (tree->getType().toString(), "PARAMETERS");
    ASSERT_EQ (tree->getNumChildren(), 3);
    EXPECT_EQ (tree->getChild (0).getProperty ("id").toString(), "attack");
    EXPECT_EQ ((double) tree->getChild (0).getProperty ("value"), 25.0);
    EXPECT_EQ ((double) child (*tree, "mix").getProperty ("value"), 100.0);
    EXPECT_EQ ((double) child (*tree, "sustain").getProperty ("value"), 50.0);
}

// Nothing comes back for text that is not well-formed UTF-8, holds a processing instruction
// beyond the declaration, does not parse or has another root; the root's case may differ.
TEST (StateReader, RefusesUnusableText)
{
    const char* const refused[] = {
        "<PARAMETERS note=\"\xc3\xc3\"><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>", // lead byte after lead byte
        "<PARAMETERS note=\"\xed\xa0\x80\"><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>", // a surrogate
        "<PARAMETERS note=\"\xc0\x80\"><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>", // overlong
        "<PARAMETERS note=\"\xf4\x90\x80\x80\"><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>", // beyond U+10FFFF
        "<PARAMETERS><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>\xe2\x82", // cut short
        R"(<?xml version="1.0"?><PARAMETERS><?tool run?><PARAM id="attack" value="90.0"/></PARAMETERS>)",
        R"(<?tool run?><PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)",
        R"(<PARAMETERS><PARAM id="attack" val)",
        "attack=90",
        R"(<SETTINGS><PARAM id="attack" value="90.0"/></SETTINGS>)",
    };

    for (const auto* text : refused)
        EXPECT_FALSE (read (text).has_value()) << text;

    const char* const accepted[] = {
        "<PARAMETERS note=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"><PARAM id=\"attack\" value=\"90.0\"/></PARAMETERS>",
        R"(<parameters><PARAM id="attack" value="90.0"/></parameters>)",
    };

    for (const auto* text : accepted)
    {
        const auto tree = read (text);
        ASSERT_TRUE (tree.has_value()) << text;
        EXPECT_EQ ((double) child (*tree, "attack").getProperty ("value"), 90.0) << text;
    }
}

TEST (StateReader, RefusesChunksWithoutText)
{
    const auto good = chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)");
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    EXPECT_FALSE (quenrix::state::readState (nullptr, 0, "PARAMETERS", current).has_value());
    EXPECT_FALSE (quenrix::state::readState (good.getData(), 8, "PARAMETERS", current).has_value());
    EXPECT_FALSE (quenrix::state::readState (wrongMagic.getData(), (int) wrongMagic.getSize(), "PARAMETERS", current).has_value());
    EXPECT_TRUE (quenrix::state::readState (good.getData(), (int) good.getSize(), "PARAMETERS", current).has_value());
}

// A repeated attribute keeps its first value only, at any depth.
TEST (StateReader, KeepsTheFirstOfARepeatedAttribute)
{
    const auto tree = read (R"(<PARAMETERS><PARAM id="attack" value="10.0" value="90.0"/><GROUP><ITEM a="1" a="2"/></GROUP></PARAMETERS>)");
    ASSERT_TRUE (tree.has_value());

    const auto attack = child (*tree, "attack");
    EXPECT_EQ (attack.getNumProperties(), 2);
    EXPECT_EQ ((double) attack.getProperty ("value"), 10.0);

    const auto item = tree->getChildWithName ("GROUP").getChildWithName ("ITEM");
    EXPECT_EQ (item.getNumProperties(), 1);
    EXPECT_EQ (item.getProperty ("a").toString(), "1");
}

// A value that reads as NaN is taken out, so its parameter takes its default.
TEST (StateReader, DropsAValueThatReadsAsNaN)
{
    const auto tree = read (R"(<PARAMETERS><PARAM id="mix" value="nan"/><PARAM id="attack" value="20.0"/></PARAMETERS>)");
    ASSERT_TRUE (tree.has_value());

    const auto mix = child (*tree, "mix");
    ASSERT_TRUE (mix.isValid());
    EXPECT_FALSE (mix.hasProperty ("value"));
    EXPECT_EQ ((double) child (*tree, "attack").getProperty ("value"), 20.0);
}

// A parameter the text leaves out gets a child of its own holding the value it has now,
// appended in the order given; one that is there keeps its own, even without a value.
TEST (StateReader, MissingParametersKeepTheirCurrentValues)
{
    const auto tree = read (R"(<PARAMETERS><PARAM id="mix" value="40.0"/><PARAM id="attack"/></PARAMETERS>)");
    ASSERT_TRUE (tree.has_value());
    ASSERT_EQ (tree->getNumChildren(), 3);
    EXPECT_EQ ((double) tree->getChild (0).getProperty ("value"), 40.0);
    EXPECT_FALSE (tree->getChild (1).hasProperty ("value"));
    EXPECT_EQ (tree->getChild (2).getType().toString(), "PARAM");
    EXPECT_EQ (tree->getChild (2).getProperty ("id").toString(), "sustain");
    EXPECT_EQ ((double) tree->getChild (2).getProperty ("value"), 34.0);
}
