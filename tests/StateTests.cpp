// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestHelpers.h"

using namespace testing_support;

namespace
{
    // Saving compares byte for byte against this text, so the order attack, mix, sustain, the
    // "0.0" spelling and the single space after the declaration all matter.
    const char* const freshXml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="attack" value="0.0"/><PARAM id="mix" value="0.0"/><PARAM id="sustain" value="0.0"/></PARAMETERS>)";

    // Builds a chunk by hand so that a test can misstate the declared length. The whole text is
    // written whatever length is declared.
    juce::MemoryBlock chunkFor (const juce::String& xml, juce::int32 declaredLength = -1)
    {
        juce::MemoryOutputStream out;
        // writeInt stores the low byte first, so 0x21324356 becomes 56 43 32 21, the "VC2!" that
        // the first test reads back.
        out.writeInt (0x21324356);
        const auto utf8 = xml.toRawUTF8();
        const auto length = (juce::int32) strlen (utf8);
        // -1 asks for the real length; other values such as 0, -7 or 100000 go into the header as
        // they are.
        out.writeInt (declaredLength >= -0x7fffffff && declaredLength != -1 ? declaredLength : length);
        out.write (utf8, (size_t) length);
        // The closing zero is not part of the declared length, so a chunk holds 8 + length + 1
        // bytes.
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::string xmlOf (const juce::MemoryBlock& chunk)
    {
        // Skips the 8 header bytes and leaves out the closing zero, hence size - 9. The chunk must
        // have at least 9 bytes, or the subtraction wraps around.
        return std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9);
    }

    void restore (QuenrixAudioProcessor& p, const juce::MemoryBlock& chunk)
    {
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    struct Values
    {
        // The brace initialisers below rely on this order, attack, sustain, mix, which is not the
        // order of the saved XML.
        float attack, sustain, mix;
    };

    Values valuesOf (QuenrixAudioProcessor& p)
    {
        return { parameterValue (p, "attack"), parameterValue (p, "sustain"), parameterValue (p, "mix") };
    }
} // namespace

TEST (State, NewInstanceWritesExactBytes)
{
    QuenrixAudioProcessor p;
    juce::MemoryBlock chunk;
    // 26 bytes of old content: if saving appended instead of replacing, the size check below would
    // fail.
    chunk.append ("stale content that must go", 26);
    p.getStateInformation (chunk);

    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());
    const auto length = strlen (freshXml);
    // An ASSERT, because the lines below index into the chunk. The 9 is 4 bytes of magic, 4 of
    // length and the closing zero.
    ASSERT_EQ (chunk.getSize(), 9 + length);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), length);
    EXPECT_EQ (xmlOf (chunk), freshXml);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    QuenrixAudioProcessor other;
    // Moves mix off zero first, so that the 0.0 read afterwards can only come from the restored
    // chunk.
    setParameter (other, "mix", 55.0f);
    restore (other, chunk);
    EXPECT_EQ (valuesOf (other).mix, 0.0f);
}

TEST (State, RoundTripRestoresExactValuesAndLeavesModeAlone)
{
    QuenrixAudioProcessor source;
    setParameter (source, "attack", 25.0f);
    setParameter (source, "sustain", 50.0f);
    setParameter (source, "mix", 100.0f);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    // Checks the saved text too: a save and a restore that were wrong in matching ways would still
    // pass the value checks below.
    EXPECT_NE (xmlOf (chunk).find (R"(<PARAM id="attack" value="25.0"/>)"), std::string::npos) << xmlOf (chunk);

    QuenrixAudioProcessor target;
    // Mode 2 is set on the target only, so a restore that reset the mode or copied the source's
    // would show.
    target.processingMode = 2;
    restore (target, chunk);
    const auto v = valuesOf (target);
    EXPECT_EQ (v.attack, 25.0f);
    EXPECT_EQ (v.sustain, 50.0f);
    EXPECT_EQ (v.mix, 100.0f);
    EXPECT_EQ (target.processingMode.load(), 2);
}

// Every unusable chunk is ignored as a whole.
TEST (State, UnusableChunksChangeNothing)
{
    // Attack 90 differs from the 12 set in each case, so a chunk that was wrongly accepted would
    // be noticed.
    const auto good = chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)");
    auto wrongMagic = good;
    // Only the first byte changes; the length and the XML stay valid, so the magic alone has to
    // cause the refusal.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // The two declared-length cases carry valid XML, so only the header can rule them out. Eight
    // bytes is a complete header with no text behind it.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "declared length zero", chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)", 0) },
        { "declared length negative", chunkFor (R"(<PARAMETERS><PARAM id="attack" value="90.0"/></PARAMETERS>)", -7) },
        { "cut-off xml", chunkFor (R"(<PARAMETERS><PARAM id="attack" val)") },
        { "not xml", chunkFor ("attack=90") },
        { "other root", chunkFor (R"(<SETTINGS><PARAM id="attack" value="90.0"/></SETTINGS>)") },
    };

    for (const auto& [name, chunk] : cases)
    {
        QuenrixAudioProcessor p;
        // Three different values, none of them zero, so that a reset to defaults or a mix-up
        // between parameters cannot pass.
        setParameter (p, "attack", 12.0f);
        setParameter (p, "sustain", 34.0f);
        setParameter (p, "mix", 56.0f);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());

        const auto v = valuesOf (p);
        EXPECT_EQ (v.attack, 12.0f) << name;
        EXPECT_EQ (v.sustain, 34.0f) << name;
        EXPECT_EQ (v.mix, 56.0f) << name;
    }
}

TEST (State, DeclaredLengthBeyondTheDataUsesWhatIsThere)
{
    QuenrixAudioProcessor p;
    // The header promises 100000 bytes where fewer than a hundred follow, so the restore has to go
    // by the size of the chunk.
    restore (p, chunkFor (R"(<PARAMETERS><PARAM id="sustain" value="33.0"/></PARAMETERS>)", 100000));
    EXPECT_EQ (valuesOf (p).sustain, 33.0f);
}

// Children that are present bind; a parameter without a child keeps its value.
TEST (State, PartialTreesApplyWhatTheyHold)
{
    struct Case
    {
        const char* xml;
        Values expected;
    };

    // Each case starts from 12, 34, 56. A child without a value gives 0, 250 is limited to 100 and
    // -4 to 0, 33.333 snaps to 33.33, and an unknown id changes nothing.
    const Case cases[] = {
        { R"(<PARAMETERS><PARAM id="mix" value="40.0"/></PARAMETERS>)", { 12.0f, 34.0f, 40.0f } },
        { R"(<PARAMETERS><PARAM id="attack"/></PARAMETERS>)", { 0.0f, 34.0f, 56.0f } },
        { R"(<PARAMETERS><PARAM id="sustain" value="250"/></PARAMETERS>)", { 12.0f, 100.0f, 56.0f } },
        { R"(<PARAMETERS><PARAM id="mix" value="-4"/><PARAM id="attack" value="33.333"/></PARAMETERS>)", { 33.33f, 34.0f, 0.0f } },
        { R"(<PARAMETERS><PARAM id="gain" value="7.0"/></PARAMETERS>)", { 12.0f, 34.0f, 56.0f } },
        { R"(<PARAMETERS/>)", { 12.0f, 34.0f, 56.0f } },
    };

    for (const auto& c : cases)
    {
        QuenrixAudioProcessor p;
        setParameter (p, "attack", 12.0f);
        setParameter (p, "sustain", 34.0f);
        setParameter (p, "mix", 56.0f);
        restore (p, chunkFor (c.xml));

        const auto v = valuesOf (p);
        // Snapping to a step is float arithmetic, so a few ulps are allowed here. The second round
        // below compares exactly, because a value that has been restored must not drift.
        EXPECT_FLOAT_EQ (v.attack, c.expected.attack) << c.xml;
        EXPECT_FLOAT_EQ (v.sustain, c.expected.sustain) << c.xml;
        EXPECT_FLOAT_EQ (v.mix, c.expected.mix) << c.xml;

        // Whatever was restored saves and restores again to the same values.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        QuenrixAudioProcessor again;
        restore (again, saved);
        const auto w = valuesOf (again);
        EXPECT_EQ (w.attack, v.attack) << c.xml;
        EXPECT_EQ (w.sustain, v.sustain) << c.xml;
        EXPECT_EQ (w.mix, v.mix) << c.xml;
    }
}

TEST (State, UnknownChildrenAndLowerCaseRootSurviveTheNextSave)
{
    QuenrixAudioProcessor p;
    restore (p, chunkFor (R"(<parameters><PARAM id="mix" value="40.0"/><EXTRA note="kept"/></parameters>)"));
    EXPECT_EQ (valuesOf (p).mix, 40.0f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = xmlOf (saved);
    // rfind with position 0 can match only at the start, so this is a prefix test: the restored
    // children keep their order and anything added comes after them.
    EXPECT_EQ (xml.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><PARAM id="mix" value="40.0"/><EXTRA note="kept"/>)", 0), 0u) << xml;
    // The restored tree had no attack child, yet the save must still write one with the
    // parameter's current value.
    EXPECT_NE (xml.find (R"(<PARAM id="attack" value="0.0"/>)"), std::string::npos) << xml;

    // The lower-case tree is now the current type, and still accepted in upper case.
    restore (p, chunkFor (R"(<PARAMETERS><PARAM id="mix" value="41.0"/></PARAMETERS>)"));
    EXPECT_EQ (valuesOf (p).mix, 41.0f);
}
