// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderTargets.h"

#include "ClapHost.h"
#include "FactoryPresetTable.h"
#include "HostSupport.h"
#include "Lv2Host.h"
#include "Presets.h"

#include <cstdio>

namespace quenrix::render
{
    namespace
    {
        // Turns a preset's name into its file, using the first folder that holds any preset. The
        // name must match exactly, case included. Throws PresetError both when no folder has
        // presets and when the name is not among them, with a message for each.
        juce::File presetFile (const juce::String& name, const juce::Array<juce::File>& folders, const juce::String& extension)
        {
            juce::File folder;
            const auto names = quenrix::presets::find (folders, extension, folder);

            if (names.isEmpty())
            {
                juce::StringArray paths;

                for (const auto& f : folders)
                    paths.add (f.getFullPathName());

                // Lists the folders searched, since there are no names to offer.
                throw PresetError { "no presets found in " + paths.joinIntoString (", ") };
            }

            for (const auto& known : names)
                if (known == name)
                    return folder.getChildFile (extension == ".ttl" ? quenrix::presets::lv2FileName (known) : known + extension);

            throw PresetError { "no preset '" + name + "'; the presets are: " + names.joinIntoString (", ") };
        }

        // The LV2 bundle that was loaded: the one given, or the first on LV2_PATH that declares the URI.
        juce::File lv2Bundle (const std::string& bundleOrUri)
        {
            const auto given = juce::File (juce::String (bundleOrUri));

            if (juce::File::isAbsolutePath (bundleOrUri) && given.isDirectory())
                return given;

            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
            // The second argument is used only when LV2_PATH is not set. Folders are tried in the
            // order of the path, so an earlier one hides a later one with the same plug-in.
            const auto path = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", home + "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2");

            for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
                for (const auto& bundle : juce::File (folder.replace ("~", home)).findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                    if (bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + juce::String (bundleOrUri) + ">"))
                        return bundle;

            return {};
        }

        struct Vst3Target final : Target
        {
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            // processBlock() wants a MIDI buffer; no events are put into it here.
            juce::MidiBuffer midi;

            juce::String describe() const override { return plugin->getName() + " (VST3)"; }
            void process (juce::AudioBuffer<float>& block) override { plugin->processBlock (block, midi); }
            // The counterpart of prepareToPlay() in loadVst3(), so call it after the last block.
            void finish() override { plugin->releaseResources(); }

            std::array<float, 3> values() const override
            {
                std::array<float, 3> result {};
                const char* names[] = { "Attack", "Sustain", "Mix" };

                // JUCE reports parameters as 0 to 1, so 0.5 becomes 50. The pointer is used
                // unchecked because loadVst3() has already thrown if one of these three names is
                // missing; keep both lists the same.
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] = quenrix::host::findParameter (*plugin, names[i])->getValue() * 100.0f;

                return result;
            }
        };

        // A host that shapes into buffers of its own: their block, back into the one rendered.
        void takeOutput (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& output)
        {
            // Copies only as many samples as the rendered block has: a last block of 100 takes the
            // first 100 of an output buffer of 512. The output needs at least as many channels as
            // the block.
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.copyFrom (channel, 0, output, channel, 0, block.getNumSamples());
        }

        struct Lv2Target final : Target
        {
            std::unique_ptr<quenrix::lv2::Plugin> plugin;
            // Sized once in loadLv2() for the largest block, so process() allocates nothing here
            // and must not be given more than options.blockSize samples.
            juce::AudioBuffer<float> output;

            juce::String describe() const override { return juce::String (plugin->name()) + " (LV2)"; }

            void process (juce::AudioBuffer<float>& block) override
            {
                plugin->process (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(), block.getNumSamples());

                takeOutput (block, output);
            }

            // The values on the control ports: those set, a restored preset's, else the defaults.
            std::array<float, 3> values() const override
            {
                std::array<float, 3> result {};
                const char* symbols[] = { "attack", "sustain", "mix" };

                // Port values are already on the 0 to 100 scale, so nothing is multiplied here as
                // it is for the VST3. A port that does not exist reads as 0.
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] = plugin->controlValue (symbols[i]).value_or (0.0f);

                return result;
            }
        };

        // The CLAP through our own host. Its presets are the factory table's values, which the tool
        // carries: a CLAP keeps no preset files.
        struct ClapTarget final : Target
        {
            std::unique_ptr<quenrix::clap::Plugin> plugin;
            // Separate from the input, as for the LV2, and sized in loadClap() to the block size
            // the plug-in was loaded with.
            juce::AudioBuffer<float> output;

            juce::String describe() const override { return juce::String (plugin->descriptor().name) + " (CLAP)"; }

            void process (juce::AudioBuffer<float>& block) override
            {
                // 0 is CLAP_PROCESS_ERROR.
                if (plugin->process (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(), (uint32_t) block.getNumSamples()) == 0)
                    throw LoadError { "the CLAP failed to process a block" };

                takeOutput (block, output);
            }

            std::array<float, 3> values() const override
            {
                std::array<float, 3> result {};
                const char* names[] = { "Attack", "Sustain", "Mix" };

                // findParameter() is not checked for null because loadClap() refuses a plug-in
                // that lacks one of these names.
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] = (float) plugin->value (plugin->findParameter (names[i])->id).value_or (0.0);

                return result;
            }
        };

        // Loads the CLAP, works out the three values, queues them and flushes them before the
        // target is handed out. Throws LoadError for a plug-in that cannot be used and PresetError
        // for an unknown preset.
        std::unique_ptr<Target> loadClap (const Options& options, int channels, double sampleRate)
        {
            std::string error;
            auto plugin = quenrix::clap::Plugin::load (options.clap, sampleRate, (uint32_t) options.blockSize, error, "com.quenrix.transient-designer");

            if (plugin == nullptr)
                throw LoadError { juce::String (error) };

            if (channels != 2)
                throw LoadError { "the CLAP offers the stereo layout only; the input has " + juce::String (channels) + " channel(s)" };

            // Each entry stays empty when its option was not given, which keeps "not given" apart
            // from a given 0.
            auto values = std::array { options.attack, options.sustain, options.mix };

            if (options.preset.isNotEmpty())
            {
                juce::String tableError;
                juce::StringArray names;
                const auto table = quenrix::presets::readTableText (quenrix::presets::factoryTable, "the factory table", tableError);
                const auto found = std::find_if (table.begin(), table.end(), [&] (const auto& p)
                                                 { return p.name == options.preset; });

                // Gathered for the error message alone, in the table's order.
                for (const auto& p : table)
                    names.add (p.name);

                if (found == table.end())
                    throw PresetError { "no preset '" + options.preset + "'; the presets are: " + names.joinIntoString (", ") };

                // A given option beats the preset. With a preset of 70, 20, 100 and only attack
                // given as 30, the result is 30, 20, 100. From here on all three entries hold a
                // value.
                values = { values[0].value_or (found->attack), values[1].value_or (found->sustain), values[2].value_or (found->mix) };
            }

            const char* names[] = { "Attack", "Sustain", "Mix" };

            for (size_t i = 0; i < values.size(); ++i)
            {
                const auto* parameter = plugin->findParameter (names[i]);

                // Checked even when there is no value to set, since ClapTarget::values() reads all
                // three parameters later.
                if (parameter == nullptr)
                    throw LoadError { "the CLAP has no parameter '" + juce::String (names[i]) + "'" };

                // Without an option or a preset nothing is queued, and the plug-in keeps its own
                // value. Values go in unscaled, 0 to 100.
                if (values[i].has_value())
                    plugin->queueValue (parameter->id, *values[i]);
            }

            // Comes after the last queueValue(), so that one flush covers all the queued values
            // before the first block.
            plugin->flush();
            auto target = std::make_unique<ClapTarget>();
            target->plugin = std::move (plugin);
            target->output.setSize (channels, options.blockSize);
            return target;
        }

        // Sets the plug-in up in a fixed order: layout, preset, single values, then preparation.
        // The preset goes before the single values so that those given on the command line
        // override it.
        std::unique_ptr<Target> loadVst3 (const Options& options, int channels, double sampleRate)
        {
            // A copy, because the default may replace it, and the preset folders below are derived
            // from the bundle in use.
            auto bundle = options.bundle;

            if (bundle == juce::File())
            {
                bundle = quenrix::host::defaultBundle();
                juce::StringArray folders;

                for (const auto& folder : quenrix::host::vst3Folders())
                    folders.add (folder.getFullPathName());

                if (bundle == juce::File())
                    throw LoadError { "no Quenrix_Demo.vst3 in " + folders.joinIntoString (", ") + "; install the plug-in or name one with --plugin" };

                // Tells the user which installed bundle was picked, as none was named. It goes to
                // stderr, apart from any normal output.
                std::fprintf (stderr, "quenrix-render: using %s\n", bundle.getFullPathName().toRawUTF8());
            }

            juce::String error;
            auto plugin = quenrix::host::load (bundle, sampleRate, options.blockSize, error);

            if (plugin == nullptr)
                throw LoadError { error };

            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);

            // Asked for before prepareToPlay(), as JUCE changes bus layouts only while a plug-in
            // is not prepared.
            if (! plugin->setBusesLayout (layout))
                throw LoadError { "the plug-in refused a " + juce::String (channels) + "-channel layout" };

            if (options.preset.isNotEmpty())
            {
                const auto file = presetFile (options.preset, quenrix::presets::vst3Folders (bundle), ".vstpreset");
                juce::MemoryBlock data;

                // A file that cannot be read and data the plug-in refuses end in the same error.
                if (! file.loadFileAsData (data) || ! quenrix::host::loadVst3Preset (*plugin, data))
                    throw LoadError { "the plug-in does not load the preset " + file.getFullPathName() };
            }

            const std::pair<const char*, std::optional<float>> settings[] = { { "Attack", options.attack }, { "Sustain", options.sustain }, { "Mix", options.mix } };

            for (const auto& [name, value] : settings)
            {
                auto* parameter = quenrix::host::findParameter (*plugin, name);

                // A missing parameter is an error even when no value was given for it, because
                // Vst3Target::values() relies on all three.
                if (parameter == nullptr)
                    throw LoadError { "the plug-in has no parameter '" + juce::String (name) + "'" };

                // JUCE wants 0 to 1, so 50 is set as 0.5. Options not given leave the preset's
                // value or the plug-in's default.
                if (value.has_value())
                    parameter->setValueNotifyingHost (*value / 100.0f);
            }

            plugin->setPlayConfigDetails (channels, channels, sampleRate, options.blockSize);
            // Set before prepareToPlay(), so the plug-in already knows while preparing that it
            // renders offline and need not keep up with real time.
            plugin->setNonRealtime (true);
            plugin->prepareToPlay (sampleRate, options.blockSize);

            auto target = std::make_unique<Vst3Target>();
            target->plugin = std::move (plugin);
            return target;
        }

        // Like the other loaders, but the plug-in's port counts decide whether the input fits, and
        // both sides must equal the channel count.
        std::unique_ptr<Target> loadLv2 (const Options& options, int channels, double sampleRate)
        {
            std::string error;
            auto plugin = quenrix::lv2::Plugin::load (options.lv2, sampleRate, options.blockSize, error);

            if (plugin == nullptr)
                throw LoadError { juce::String (error) };

            // The LV2 offers the stereo layout only.
            if (plugin->numAudioInputs() != channels || plugin->numAudioOutputs() != channels)
                throw LoadError { "the LV2 has " + juce::String (plugin->numAudioInputs()) + " audio inputs and "
                                  + juce::String (plugin->numAudioOutputs()) + " outputs; the input has " + juce::String (channels) + " channel(s)" };

            if (options.preset.isNotEmpty())
            {
                // The options may hold a URI rather than a folder, so the bundle is looked up
                // first. There is a single folder to search, the bundle's own.
                const auto file = presetFile (options.preset, { quenrix::presets::lv2Folder (lv2Bundle (options.lv2)) }, ".ttl");

                // Restoring sets the control ports, so it must come before setParameter() below,
                // or it would overwrite the values given.
                if (! plugin->restoreState (file.loadFileAsString().toStdString()))
                    throw LoadError { "the LV2 does not load the preset " + file.getFullPathName() };
            }

            const std::pair<const char*, std::optional<float>> settings[] = { { "attack", options.attack }, { "sustain", options.sustain }, { "mix", options.mix } };

            for (const auto& [key, value] : settings)
                if (value.has_value() && ! plugin->setParameter (key, *value))
                    throw LoadError { "the LV2 has no parameter '" + juce::String (key) + "'" };

            auto target = std::make_unique<Lv2Target>();
            target->plugin = std::move (plugin);
            // Must match the maximum block size passed to Plugin::load() above, as the plug-in
            // writes up to that many samples per channel.
            target->output.setSize (channels, options.blockSize);
            return target;
        }
    } // namespace

    std::unique_ptr<Target> load (const Options& options, int channels, double sampleRate)
    {
        // The CLAP is tested first, so it wins if an LV2 is named as well. With neither, the VST3
        // is loaded, from options.bundle or the default folders.
        return ! options.clap.empty() ? loadClap (options, channels, sampleRate)
               : options.lv2.empty()  ? loadVst3 (options, channels, sampleRate)
                                      : loadLv2 (options, channels, sampleRate);
    }
} // namespace quenrix::render
