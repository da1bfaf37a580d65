// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The processor's editor inside a window the host owns, for plug-in formats that hand us an X11
// parent window (LV2's ui:parent, CLAP's clap.gui): a holder component on the desktop as a child
// of the host's window, with the editor in it at the host's scale. JUCE's message loop is either
// driven by the host (dispatchPendingMessages() from its idle or timer callback: the host's UI
// thread becomes JUCE's message thread while an editor is open) or left on JUCE's own message
// thread, in which case every call here is carried over to that thread. Free of any format's
// types; a plug-in instance holds a PluginMessageThread for as long as it lives, as JUCE's own
// wrappers do, so that the processor has a message thread whether or not a window is open.
namespace quenrix::wrap
{
    // JUCE initialised, and its message thread running while no host drives the loop.
    class PluginMessageThread
    {
    public:
        PluginMessageThread();
        ~PluginMessageThread();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    class EmbeddedEditor
    {
    public:
        enum class Loop
        {
            hostDriven, // the host calls dispatchPendingMessages() on the thread that made us
            ownThread // JUCE's message thread keeps running; calls are carried over to it
        };

        // Opens the processor's editor in parentWindow (an X11 Window id) at scale (1 = 100 %).
        EmbeddedEditor (juce::AudioProcessor& processor, unsigned long parentWindow, float scale, Loop loop = Loop::hostDriven);
        ~EmbeddedEditor();

        // The holder's own X11 window, a child of the parent; 0 if the processor has no editor.
        unsigned long nativeWindow() const;
        juce::AudioProcessorEditor* getEditor() const;

        // The size the host should give the window, in the host's pixels (the editor's times scale).
        juce::Rectangle<int> getSize() const;
        void setScale (float scale);
        // The host resized the window: the editor is fitted into it.
        void setSize (int width, int height);

        // Called when the editor itself wants another size (after setScale, too).
        std::function<void (int width, int height)> onResizeRequest;

        // Handles every message queued for JUCE's message loop, then returns (host-driven loop).
        void dispatchPendingMessages();

    private:
        struct Driver;
        struct Holder;
        void onMessageThread (const std::function<void()>& fn) const;

        Loop loop;
        std::unique_ptr<Driver> driver; // made before the holder, gone after it
        std::unique_ptr<Holder> holder;
    };
} // namespace quenrix::wrap
