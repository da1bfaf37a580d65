// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quenrix::state
{
    namespace
    {
        void dropRepeatedProperties (juce::ValueTree& node)
        {
            juce::NamedValueSet firstOfEach;

            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const auto name = node.getPropertyName (i);

                if (! firstOfEach.contains (name))
                    firstOfEach.set (name, node.getProperty (name));
            }

            if (firstOfEach.size() != node.getNumProperties())
            {
                node.removeAllProperties (nullptr);

                for (const auto& property : firstOfEach)
                    node.setProperty (property.name, property.value, nullptr);
            }

            for (auto child : node)
                dropRepeatedProperties (child);
        }

        // Whether text, up to its first zero byte or length bytes, is well-formed UTF-8: every
        // lead byte followed by as many continuation bytes as it announces, within the allowed
        // ranges. (JUCE's own check accepts a lead byte followed by another lead byte.)
        bool isValidUtf8 (const char* text, int length)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (text);

            for (int i = 0; i < length && bytes[i] != 0;)
            {
                const auto lead = bytes[i];
                int extra = 0;
                unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte

                if (lead < 0x80)
                    extra = 0;
                else if (lead >= 0xc2 && lead <= 0xdf)
                    extra = 1;
                else if (lead >= 0xe0 && lead <= 0xef)
                    extra = 2, low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
                else if (lead >= 0xf0 && lead <= 0xf4)
                    extra = 3, low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
                else
                    return false;

                if (i + extra >= length && extra > 0)
                    return false;

                for (int k = 1; k <= extra; ++k)
                {
                    const auto continuation = bytes[i + k];

                    if (continuation < (k == 1 ? low : 0x80) || continuation > (k == 1 ? high : 0xbf))
                        return false;
                }

                i += extra + 1;
            }

            return true;
        }

        // Valid UTF-8, and no processing instruction other than the XML declaration at the
        // start.
        bool isSafeToParse (const char* text, int length)
        {
            if (! isValidUtf8 (text, length))
                return false;

            const auto end = std::find (text, text + length, '\0');
            const std::string_view content (text, (size_t) (end - text));
            auto from = content.find_first_not_of (" \t\r\n");

            if (from != std::string_view::npos && content.compare (from, 5, "<?xml") == 0)
            {
                const auto close = content.find ("?>", from);
                from = close == std::string_view::npos ? content.size() : close + 2;
            }

            return from == std::string_view::npos || content.find ("<?", from) == std::string_view::npos;
        }
    } // namespace

    std::optional<juce::ValueTree> readState (const void* data, int sizeInBytes, const juce::Identifier& type, const std::vector<CurrentValue>& currentValues)
    {
        // JUCE's XML parser misbehaves on two kinds of text that no saved state of ours
        // contains: it reads past the end when a multi-byte character is cut short, and it loops
        // forever on a processing instruction followed by text inside an element. Such chunks
        // are unusable.
        if (sizeInBytes > 8)
        {
            const auto* bytes = static_cast<const char*> (data);
            const auto declared = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

            if (declared > 0 && ! isSafeToParse (bytes + 8, juce::jmin (sizeInBytes - 8, declared)))
                return std::nullopt;
        }

        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
            return std::nullopt;

        auto newState = juce::ValueTree::fromXml (*xml);

        if (! newState.isValid())
            return std::nullopt;

        // An element may repeat an attribute: the tree keeps every copy and its parameter
        // reads the first, while the next save writes only the last. Keep the first only.
        dropRepeatedProperties (newState);

        // A value that reads as NaN ("nan" parses as one) would reach the audio path as
        // NaN: treat it like a missing value, which sets the parameter's default.
        for (auto child : newState)
            if (child.hasProperty ("value") && std::isnan ((double) child.getProperty ("value")))
                child.removeProperty ("value", nullptr);

        // A parameter the loaded tree does not mention keeps its value: without a child of
        // its own the tree would create an empty one and reset the parameter to its default.
        for (const auto& current : currentValues)
        {
            if (! newState.getChildWithProperty ("id", current.id).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", current.id, nullptr);
                child.setProperty ("value", current.value, nullptr);
                newState.appendChild (child, nullptr);
            }
        }

        return newState;
    }
} // namespace quenrix::state
