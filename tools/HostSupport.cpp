// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostSupport.h"

namespace quenrix::host
{
    // The folders are returned whether or not they exist, so a caller has to test what it looks
    // for inside them.
    juce::Array<juce::File> vst3Folders()
    {
        return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                 juce::File ("/usr/lib/vst3"),
                 juce::File ("/usr/local/lib/vst3") };
    }

    juce::File defaultBundle()
    {
        // A plain file with the bundle's name is passed over and the search moves on to the next
        // folder, because a VST3 bundle on Linux is a directory.
        for (const auto& folder : vst3Folders())
            if (const auto bundle = folder.getChildFile ("Quenrix_Demo.vst3"); bundle.isDirectory())
                return bundle;

        return {};
    }

    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (bundle.exists())
        {
            // The format object lives only for this scan; the descriptions belong to the returned
            // array and outlast it.
            juce::VST3PluginFormat format;
            format.findAllTypesForFile (found, bundle.getFullPathName());
        }

        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
    {
        if (! bundle.exists())
        {
            error = "no plug-in bundle at " + bundle.getFullPathName();
            return {};
        }

        // The path exists here, so an empty scan gets its own message, distinct from the one for a
        // missing bundle.
        auto found = scan (bundle);

        if (found.isEmpty())
        {
            error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
            return {};
        }

        juce::AudioPluginFormatManager manager;
        // The manager takes ownership of the format and deletes it on return; the instance is
        // handed out separately.
        manager.addFormat (new juce::VST3PluginFormat());
        auto instance = manager.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);

        // JUCE's own message is kept if it gave one, so a null result comes with some text either
        // way.
        if (instance == nullptr && error.isEmpty())
            error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";

        return instance;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        // Names are compared exactly, case included, after a cut to 64 characters, so a longer
        // search name matches nothing. With duplicates the first parameter wins.
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    namespace
    {
        // Runs with the instance's VST3 side, if it has one.
        struct Vst3Visitor final : juce::ExtensionsVisitor
        {
            explicit Vst3Visitor (std::function<void (const VST3Client&)> useIn)
                : use (std::move (useIn))
            {
            }
            void visitVST3Client (const VST3Client& client) override { use (client); }
            std::function<void (const VST3Client&)> use;
        };
    } // namespace

    juce::MemoryBlock vst3Preset (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock file;
        // The lambda writes into the local block, which works because getExtensions calls the
        // visitor before it returns.
        Vst3Visitor visitor ([&] (const auto& client)
                             { file = client.getPreset(); });
        plugin.getExtensions (visitor);
        return file;
    }

    bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
    {
        // This stays false when the instance has no VST3 side, since the lambda then does not run.
        auto loaded = false;
        Vst3Visitor visitor ([&] (const auto& client)
                             { loaded = client.setPreset (file); });
        plugin.getExtensions (visitor);
        return loaded;
    }
} // namespace quenrix::host
