// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Presets.h"

namespace quenrix::presets
{
    namespace
    {
        // Takes plain decimals from 0 to 100 only. The character set has no sign, exponent or
        // decimal comma, so "-5", "1e2" and "0,5" are refused before any range check, and only the
        // upper bound has to be tested. value is left untouched on false.
        bool readValue (const juce::String& text, float& value)
        {
            const auto t = text.trim();

            if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.getDoubleValue() > 100.0)
                return false;

            value = (float) t.getDoubleValue();
            return true;
        }

        // File names the presets may take on every system a host runs on.
        bool isFileName (const juce::String& name)
        {
            // An underscore is refused because lv2FileName() writes spaces as underscores: "A_B"
            // would come back from nameOfLv2File() as "A B". A name with outer blanks or a leading
            // dot is refused as well.
            return name.isNotEmpty() && name == name.trim() && ! name.containsAnyOf ("\\/*?:<>|\"_") && ! name.startsWith (".");
        }
    } // namespace

    std::vector<Preset> readTable (const juce::File& table, juce::String& error)
    {
        if (! table.existsAsFile())
        {
            error = "cannot read " + table.getFullPathName();
            return {};
        }

        return readTableText (table.loadFileAsString(), table.getFileName(), error);
    }

    std::vector<Preset> readTableText (const juce::String& text, const juce::String& tableName, juce::String& error)
    {
        auto lines = juce::StringArray::fromLines (text);
        std::vector<Preset> presets;

        // error doubles as the loop's stop flag, so it must be empty on entry, and reading ends at
        // the first bad line.
        for (int i = 0; i < lines.size() && error.isEmpty(); ++i)
        {
            if (lines[i].isEmpty() || lines[i].startsWith ("#"))
                continue;

            const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
            Preset preset;
            preset.name = fields[0];

            // The field count is tested first, so the later tests only matter for a line with
            // exactly five fields. Quotes and backslashes are refused in the description because
            // it is written into a quoted Turtle string.
            if (fields.size() != 5 || ! isFileName (preset.name) || ! readValue (fields[1], preset.attack)
                || ! readValue (fields[2], preset.sustain) || ! readValue (fields[3], preset.mix) || fields[4].trim().isEmpty()
                || fields[4].containsAnyOf ("\"\\"))
                error = tableName + " line " + juce::String (i + 1) + ": want NAME, ATTACK, SUSTAIN, MIX (0 to 100) and a description without quotes, separated by tabs";

            // Case is ignored because names become file names: "Punch" and "punch" would be one
            // file where the file system ignores case.
            for (const auto& other : presets)
                if (other.name.equalsIgnoreCase (preset.name))
                    error = tableName + " line " + juce::String (i + 1) + ": '" + preset.name + "' again";

            preset.description = fields[4].trim();
            presets.push_back (preset);
        }

        // All or nothing: a bad line has been added to the list by now, and the good lines before
        // it are dropped too.
        if (error.isNotEmpty())
            presets.clear();
        else if (presets.empty())
            error = tableName + " holds no preset";

        return presets;
    }

    juce::Array<juce::File> vst3Folders (const juce::File& bundle)
    {
        const auto below = [] (const juce::File& presetsFolder)
        { return presetsFolder.getChildFile (vendor).getChildFile (plugin); };
        // Three levels up from the bundle: /usr/lib/vst3/X.vst3 gives /usr, whose presets are then
        // sought below /usr/share/vst3/presets.
        const auto prefix = bundle.getParentDirectory().getParentDirectory().getParentDirectory();
        return { below (bundle.getSiblingFile ("presets")),
                 below (prefix.getChildFile ("share/vst3/presets")),
                 below (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets")),
                 below (juce::File ("/usr/share/vst3/presets")),
                 below (juce::File ("/usr/local/share/vst3/presets")) };
    }

    juce::File lv2Folder (const juce::File& bundle)
    {
        return bundle.getChildFile ("presets");
    }

    juce::String lv2FileName (const juce::String& name)
    {
        return name.replaceCharacter (' ', '_') + ".ttl";
    }

    juce::String nameOfLv2File (const juce::File& file)
    {
        return file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
    }

    juce::StringArray find (const juce::Array<juce::File>& folders, const juce::String& extension, juce::File& folder)
    {
        for (const auto& candidate : folders)
        {
            juce::StringArray names;

            for (const auto& file : candidate.findChildFiles (juce::File::findFiles, false, "*" + extension))
                names.add (extension == ".ttl" ? nameOfLv2File (file) : file.getFileNameWithoutExtension());

            // The first folder with a match wins whole; names from later folders are not merged
            // in.
            if (! names.isEmpty())
            {
                names.sortNatural();
                folder = candidate;
                return names;
            }
        }

        // Clears what the caller may have passed in, so an empty result never comes with a stale
        // folder.
        folder = juce::File();
        return {};
    }
} // namespace quenrix::presets
