// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets: the table the build makes them from (packaging/presets), and the
// folders where their files lie beside a VST3 or LV2 bundle, built or installed. A preset's
// name is its file's name: NAME.vstpreset, and in the LV2 bundle's presets folder NAME.ttl with
// each space an underscore (the LV2 tools take file names apart at spaces).
namespace quenrix::presets
{
    // The VST3 preset folders are named after the vendor and the plug-in, as hosts look for them.
    inline constexpr const char* vendor = "Quenrix";
    inline constexpr const char* plugin = "Quenrix_Demo";

    struct Preset
    {
        juce::String name, description;
        float attack = 0.0f, sustain = 0.0f, mix = 0.0f;
    };

    // The presets of the table, in its order; empty with error set when a line is malformed.
    std::vector<Preset> readTable (const juce::File& table, juce::String& error);
    // The same from the table's text (the render tool carries it for the CLAP, which has no files).
    std::vector<Preset> readTableText (const juce::String& text, const juce::String& tableName, juce::String& error);

    // Where the .vstpreset files of this bundle may lie, nearest first: beside the bundle (the
    // build tree, ~/.vst3), the share folder of the bundle's prefix (/usr, /usr/local, an
    // unpacked tarball), then the user's and the system's VST3 preset folders.
    juce::Array<juce::File> vst3Folders (const juce::File& bundle);

    // The LV2 bundle's own presets folder.
    juce::File lv2Folder (const juce::File& bundle);

    // The LV2 preset file's name for a preset name, and back.
    juce::String lv2FileName (const juce::String& name);
    juce::String nameOfLv2File (const juce::File& file);

    // The presets in the first folder that has any, sorted; folder is set to that folder.
    juce::StringArray find (const juce::Array<juce::File>& folders, const juce::String& extension, juce::File& folder);
} // namespace quenrix::presets
