// SPDX-License-Identifier: AGPL-3.0-or-later
// Makes the factory presets at build time with the built plug-ins themselves, from the table
// in packaging/presets: each preset's three values are set on the VST3 through JUCE's VST3
// hosting, whose preset writer stores the plug-in's own state in Steinberg's .vstpreset file.
// The LV2 presets are written as LV2 hosts apply them, the three control ports' values, into the
// bundle's presets folder, and listed in its manifest after the plug-in's own lines. Each file is
// then loaded into a fresh instance, which must report the preset's values (VST3) or hold them
// on its control ports (LV2, restored through lilv as hosts restore presets).
// usage: quenrix-make-presets TABLE VST3_BUNDLE LV2_BUNDLE VST3_PRESET_FOLDER

#include "HostSupport.h"
#include "Lv2Host.h"
#include "Presets.h"

#include <cstdio>

namespace
{
    using quenrix::presets::Preset;

    struct Failure
    {
        juce::String message;
    };

    // The line that starts our part of the LV2 manifest; all after it is rewritten each run.
    constexpr const char* manifestMarker = "# Factory presets, listed by quenrix-make-presets";

    void setValues (juce::AudioPluginInstance& plugin, const Preset& preset)
    {
        const std::pair<const char*, float> values[] = { { "Attack", preset.attack }, { "Sustain", preset.sustain }, { "Mix", preset.mix } };

        for (const auto& [name, value] : values)
        {
            auto* parameter = quenrix::host::findParameter (plugin, name);

            if (parameter == nullptr)
                throw Failure { "the VST3 has no parameter " + juce::String (name) };

            parameter->setValueNotifyingHost (value / 100.0f);
        }

        // The host hands parameter changes to the plug-in's processor with the next block.
        juce::AudioBuffer<float> silence (2, 64);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (silence, midi);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle)
    {
        juce::String error;
        auto plugin = quenrix::host::load (bundle, 48000.0, 64, error);

        if (plugin == nullptr)
            throw Failure { error };

        plugin->prepareToPlay (48000.0, 64);
        return plugin;
    }

    void checkVst3 (const juce::File& bundle, const juce::File& file, const Preset& preset)
    {
        auto plugin = loadVst3 (bundle);
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || ! quenrix::host::loadVst3Preset (*plugin, data))
            throw Failure { "the VST3 does not load " + file.getFullPathName() };

        const std::pair<const char*, float> values[] = { { "Attack", preset.attack }, { "Sustain", preset.sustain }, { "Mix", preset.mix } };

        for (const auto& [name, value] : values)
            if (const auto got = quenrix::host::findParameter (*plugin, name)->getValue() * 100.0f; std::abs (got - value) > 0.005f)
                throw Failure { file.getFileName() + " gives " + name + " " + juce::String (got) + ", not " + juce::String (value) };
    }

    void makeVst3 (const std::vector<Preset>& presets, const juce::File& bundle, const juce::File& folder)
    {
        if (! folder.createDirectory())
            throw Failure { "cannot create " + folder.getFullPathName() };

        for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            old.deleteFile();

        auto plugin = loadVst3 (bundle);

        for (const auto& preset : presets)
        {
            setValues (*plugin, preset);
            const auto data = quenrix::host::vst3Preset (*plugin);
            const auto file = folder.getChildFile (preset.name + ".vstpreset");

            if (data.isEmpty() || ! file.replaceWithData (data.getData(), data.getSize()))
                throw Failure { "cannot write " + file.getFullPathName() };

            checkVst3 (bundle, file, preset);
        }
    }

    std::unique_ptr<quenrix::lv2::Plugin> loadLv2 (const juce::File& bundle)
    {
        std::string error;
        auto plugin = quenrix::lv2::Plugin::load (bundle.getFullPathName().toStdString(), 48000.0, 64, error);

        if (plugin == nullptr)
            throw Failure { juce::String (error) };

        return plugin;
    }

    juce::String presetUri (const juce::String& pluginUri, const Preset& preset)
    {
        return pluginUri + ":preset-" + preset.name.toLowerCase().replaceCharacter (' ', '-');
    }

    juce::String lv2PresetTurtle (const juce::String& pluginUri, const Preset& preset)
    {
        juce::String text;
        text << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
             << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
             << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
             << "<" << presetUri (pluginUri, preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label \"" << preset.name << "\" ;\n"
             << "\trdfs:comment \"" << preset.description << " Attack " << juce::String (preset.attack, 2) << ", sustain "
             << juce::String (preset.sustain, 2) << ", mix " << juce::String (preset.mix, 2) << ".\" ;\n"
             << "\tlv2:port [\n";

        const std::pair<const char*, float> values[] = { { "attack", preset.attack }, { "sustain", preset.sustain }, { "mix", preset.mix } };

        for (size_t i = 0; i < std::size (values); ++i)
            text << "\t\tlv2:symbol \"" << values[i].first << "\" ;\n"
                 << "\t\tpset:value " << juce::String (values[i].second, 2) << "\n"
                 << (i + 1 < std::size (values) ? "\t] , [\n" : "\t] .\n");

        return text;
    }

    // A fresh instance restores the file as a host restores a preset: its ports hold the values.
    void checkLv2 (const juce::File& bundle, const juce::File& file, const Preset& preset)
    {
        auto plugin = loadLv2 (bundle);

        if (! plugin->restoreState (file.loadFileAsString().toStdString()))
            throw Failure { "the LV2 does not restore " + file.getFullPathName() };

        const std::pair<const char*, float> values[] = { { "attack", preset.attack }, { "sustain", preset.sustain }, { "mix", preset.mix } };

        for (const auto& [symbol, value] : values)
            if (plugin->controlValue (symbol) != value)
                throw Failure { file.getFileName() + " gives " + symbol + " " + juce::String (plugin->controlValue (symbol).value_or (-1.0f)) + ", not " + juce::String (value) };
    }

    juce::String manifestEntry (const juce::String& pluginUri, const Preset& preset)
    {
        return "\n<" + presetUri (pluginUri, preset) + ">\n"
                                                       "\ta pset:Preset ;\n"
                                                       "\tlv2:appliesTo <"
               + pluginUri + "> ;\n"
                             "\trdfs:label \""
               + preset.name + "\" ;\n"
                               "\trdfs:seeAlso <presets/"
               + quenrix::presets::lv2FileName (preset.name) + "> .\n";
    }

    // The plug-in's own lines of the manifest, without what an earlier run appended.
    juce::String manifestWithoutPresets (const juce::File& manifest)
    {
        const auto text = manifest.loadFileAsString();

        if (text.isEmpty())
            throw Failure { "cannot read " + manifest.getFullPathName() };

        if (! text.contains (manifestMarker))
            return text;

        // JUCE's lines as they were: all before the marker but the line break written before it,
        // so that making the presets again gives the same bytes.
        const auto before = text.upToFirstOccurrenceOf (manifestMarker, false, false);
        return before.dropLastCharacters (before.endsWith ("\r\n") ? 2 : (before.endsWith ("\n") ? 1 : 0));
    }

    void makeLv2 (const std::vector<Preset>& presets, const juce::File& bundle)
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl");
        auto lines = manifestWithoutPresets (manifest);
        const auto folder = quenrix::presets::lv2Folder (bundle);
        folder.deleteRecursively();

        if (! manifest.replaceWithText (lines) || ! folder.createDirectory())
            throw Failure { "cannot write in " + bundle.getFullPathName() };

        auto plugin = loadLv2 (bundle);
        const juce::String uri (plugin->uri());
        lines << "\n"
              << manifestMarker << " from packaging/presets.\n";

        for (const auto& preset : presets)
        {
            const auto file = folder.getChildFile (quenrix::presets::lv2FileName (preset.name));

            if (! file.replaceWithText (lv2PresetTurtle (uri, preset)))
                throw Failure { "cannot write " + file.getFullPathName() };

            checkLv2 (bundle, file, preset);
            lines << manifestEntry (uri, preset);
        }

        if (! manifest.replaceWithText (lines))
            throw Failure { "cannot write " + manifest.getFullPathName() };
    }
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 5)
    {
        std::fputs ("usage: quenrix-make-presets TABLE VST3_BUNDLE LV2_BUNDLE VST3_PRESET_FOLDER\n", stderr);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    try
    {
        juce::String error;
        const auto presets = quenrix::presets::readTable (cwd.getChildFile (argv[1]), error);

        if (presets.empty())
            throw Failure { error };

        makeVst3 (presets, cwd.getChildFile (argv[2]), cwd.getChildFile (argv[4]));
        makeLv2 (presets, cwd.getChildFile (argv[3]));
        std::printf ("quenrix-make-presets: %d presets for the VST3 in %s and the LV2 in %s\n", (int) presets.size(), cwd.getChildFile (argv[4]).getFullPathName().toRawUTF8(), cwd.getChildFile (argv[3]).getFullPathName().toRawUTF8());
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "quenrix-make-presets: %s\n", failure.message.toRawUTF8());
        return 1;
    }
}
