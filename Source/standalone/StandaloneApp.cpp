// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone app: JUCE's plug-in holder (audio and MIDI devices, saved settings, the
// settings dialog) under a window of exactly the editor's size. A machine without a working
// audio device still gets the editor, with a line that says so and opens the settings.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The holder's header needs the modules above to be included first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace quenrix::standalone
{
    // A strip over the bottom of the editor, shown only while the user must act.
    class DeviceBanner final : public juce::Component
    {
    public:
        explicit DeviceBanner (std::function<void()> openSettings)
        {
            message.setColour (juce::Label::textColourId, juce::Colours::white);
            message.setFont (juce::FontOptions (15.0f));
            message.setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (message);

            settingsButton.onClick = std::move (openSettings);
            addAndMakeVisible (settingsButton);
        }

        // The text alone decides visibility: an empty string hides the strip, so no separate call
        // can leave an outdated warning on screen.
        void setMessage (const juce::String& text)
        {
            message.setText (text, juce::dontSendNotification);
            setVisible (text.isNotEmpty());
        }

        juce::String getMessage() const { return message.getText(); }

        void paint (juce::Graphics& g) override
        {
            // The colour is ARGB with alpha 0xe0 (224 of 255), so the editor still shows faintly
            // through the strip.
            g.fillAll (juce::Colour (0xe0301c00));
            g.setColour (juce::Colour (0xffffa000));
            g.fillRect (getLocalBounds().removeFromTop (2));
        }

        void resized() override
        {
            // Each removal shrinks area, so the button must be placed first. In a strip 1000 wide
            // and 44 high, area is 976 by 32, the button takes the right 190, and the message gets
            // 786 less a gap of 12, that is 774.
            auto area = getLocalBounds().reduced (12, 6);
            settingsButton.setBounds (area.removeFromRight (190));
            message.setBounds (area.withTrimmedRight (12));
        }

    private:
        juce::Label message;
        juce::TextButton settingsButton { "Audio/MIDI Settings..." };
    };

    class MainWindow final : public juce::DocumentWindow
        , private juce::ChangeListener
        , private juce::Value::Listener
    {
    public:
        // The first false tells the holder not to take ownership of settings, so the caller must
        // keep that object alive longer than this window.
        MainWindow (const juce::String& title, juce::PropertySet* settings)
            : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
            , holder (settings, false, {}, nullptr, {}, false)
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);

            // The processor remembers the editor it hands out, but the caller owns it. The
            // destructor therefore has to report its deletion.
            content.editor.reset (holder.processor->createEditorIfNeeded());
            content.addAndMakeVisible (*content.editor);
            // Added after the editor so that it lies on top, and without being made visible:
            // updateBanner decides whether it shows.
            content.addChildComponent (content.banner);
            // Setting the size runs Content::resized, which places the editor, banner and button,
            // so the editor must exist by now.
            content.setSize (content.editor->getWidth(), content.editor->getHeight());
            // Content is a member, so the window must not delete it; true makes the window fit
            // itself to the content's size.
            setContentNonOwned (&content, true);

            // The top-right corner of the editor is empty: the settings stay reachable there.
            content.settingsButton.onClick = [this]
            { holder.showAudioSettingsDialog(); };
            content.addAndMakeVisible (content.settingsButton);

            holder.deviceManager.addChangeListener (this);
            holder.getMuteInputValue().addListener (this);
            // The two listeners report later changes only, so the state at startup has to be read
            // once here.
            updateBanner();

            centreWithSize (getWidth(), getHeight());
        }

        // Takes apart in reverse what the constructor joined. Listeners go first so that no
        // callback reaches a half-destroyed window, then the content is detached, and the editor
        // is deleted while the processor it refers to is still alive.
        ~MainWindow() override
        {
            holder.getMuteInputValue().removeListener (this);
            holder.deviceManager.removeChangeListener (this);
            clearContentComponent();

            // The processor must forget its pointer to the editor before the editor is deleted on
            // the next step.
            if (content.editor != nullptr)
                holder.processor->editorBeingDeleted (content.editor.get());

            content.editor = nullptr;
        }

        // Puts the processor's state and the device setup into the settings object; App::shutdown
        // then writes to disk whatever is still unsaved.
        void saveState()
        {
            holder.savePluginState();
            holder.saveAudioDeviceState();
        }

        // Closing goes through the application instead of deleting the window here, so it takes
        // the same path as a system quit, including saveState.
        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }

    private:
        struct Content final : public juce::Component
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            DeviceBanner banner;
            juce::TextButton settingsButton { "Audio settings" };

            explicit Content (std::function<void()> openSettings)
                : banner (std::move (openSettings))
            {
            }

            void resized() override
            {
                if (editor != nullptr)
                    editor->setBounds (getLocalBounds());

                // The banner covers the editor's lowest 44 pixels instead of adding to the height,
                // so the window keeps its size when a warning comes or goes.
                banner.setBounds (getLocalBounds().removeFromBottom (44));
                // 130 is the button's width of 120 plus a margin of 10: in a window 1000 wide it
                // spans x 870 to 990.
                settingsButton.setBounds (getWidth() - 130, 8, 120, 24);
            }
        };

        void changeListenerCallback (juce::ChangeBroadcaster*) override { updateBanner(); }
        void valueChanged (juce::Value&) override { updateBanner(); }

        // Picks one message by priority. A missing device comes first, since muting makes no
        // difference until a device runs; with neither condition the empty text hides the banner.
        void updateBanner()
        {
            if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
                content.banner.setMessage ("No audio device is running: the effect hears and plays nothing. Choose a device in the settings.");
            else if ((bool) holder.getMuteInputValue().getValue())
                content.banner.setMessage ("The audio input is muted to avoid a feedback loop. Unmute it in the settings.");
            else
                content.banner.setMessage ({});
        }

        // Must stay declared before content: members are destroyed in reverse order, so the
        // processor in here outlives the components that use it.
        juce::StandalonePluginHolder holder;
        Content content { [this]
                          { holder.showAudioSettingsDialog(); } };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    class App final : public juce::JUCEApplication
    {
    public:
        // The storage options must be set before initialise asks for the user settings, because
        // the file's location is derived from them. On Linux that is ~/.config, with the plug-in's
        // name and the suffix as file name.
        App()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.folderName = "~/.config";
            options.osxLibrarySubFolder = "Application Support";
            properties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            window = std::make_unique<MainWindow> (getApplicationName(), properties.getUserSettings());
            window->setVisible (true);
        }

        // The window goes first because its holder still uses the settings object; saving
        // afterwards also catches anything written while it closes.
        void shutdown() override
        {
            window = nullptr;
            properties.saveIfNeeded();
        }

        // Can run more than once per quit. With a dialog open, the first call saves, cancels the
        // dialog and returns; the delayed call saves again, finds nothing modal and quits.
        void systemRequestedQuit() override
        {
            if (window != nullptr)
                window->saveState();

            // An open settings dialog is closed first; quitting then follows on the next turn.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
                juce::Timer::callAfterDelay (100, []
                                             {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit(); });
            else
                quit();
        }

    private:
        // Declared before window, which holds a plain pointer into it, so that it is destroyed
        // later.
        juce::ApplicationProperties properties;
        std::unique_ptr<MainWindow> window;
    };
} // namespace quenrix::standalone

juce::JUCEApplicationBase* juce_CreateApplication();
// JUCE's start-up code calls this by name and takes ownership of the returned object.
juce::JUCEApplicationBase* juce_CreateApplication() { return new quenrix::standalone::App(); }
