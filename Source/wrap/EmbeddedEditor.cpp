// SPDX-License-Identifier: AGPL-3.0-or-later
// JUCE's X11 declarations, which the message thread below needs, come with this define.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EmbeddedEditor.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace quenrix::wrap
{
    // Puts a processor's editor into an X11 window of the host and keeps the sizes of the two in
    // step. EmbeddedEditor creates, scales, resizes and destroys its Holder through
    // onMessageThread(), which calls directly or hands over to JUCE's thread. Sizes flow both
    // ways: the host's through resizeFromHost() and resized() to the editor, the editor's own
    // through followEditor() to onResizeRequest, with hostResizing keeping one from setting off
    // the other.
    struct PluginMessageThread::Impl
    {
        // Declared first, so JUCE is initialised before the message thread is acquired and shut
        // down only after it is released.
        juce::ScopedJuceInitialiser_GUI juce;
        juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
    };

    PluginMessageThread::PluginMessageThread()
        : impl (std::make_unique<Impl>())
    {
    }

    // Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
    PluginMessageThread::~PluginMessageThread() = default;

    // While one exists, JUCE's own message thread is stopped and the thread that made it is
    // JUCE's message thread (JUCE's HostDrivenEventLoop, shared by all open editors).
    struct EmbeddedEditor::Driver
    {
        juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
    };

    struct EmbeddedEditor::Holder final : juce::Component, private juce::ComponentListener
    {
        Holder (juce::AudioProcessor& processorIn, unsigned long parent, float scaleIn, EmbeddedEditor& ownerIn)
            : processor (processorIn)
            , owner (ownerIn)
            , editor (processor.hasEditor() ? processor.createEditor() : nullptr)
            , scale (scaleIn)
        {
            // Without an editor the holder never goes on the desktop, so it has no native window.
            if (editor == nullptr)
                return;

            setOpaque (true);
            addAndMakeVisible (*editor);
            editor->setScaleFactor (scale);
            setSize (fittedSize().getWidth(), fittedSize().getHeight());
            addToDesktop (0, reinterpret_cast<void*> (parent));
            // Listening starts after the initial sizing, which therefore does not come back as a
            // resize request.
            editor->addComponentListener (this);
            setVisible (true);
        }

        ~Holder() override
        {
            if (editor == nullptr)
                return;

            editor->removeComponentListener (this);
            // The processor must forget its active editor before the object is deleted.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        // The editor's bounds in the holder's pixels, its scale included.
        juce::Rectangle<int> fittedSize() const
        {
            // The editor's scale is a transform, so its own bounds leave it out: 400 x 300 at
            // scale 1.5 gives 600 x 450 here.
            return editor != nullptr ? getLocalArea (editor.get(), editor->getLocalBounds()).withZeroOrigin() : juce::Rectangle<int>();
        }

        void setScale (float newScale)
        {
            scale = newScale;
            editor->setScaleFactor (scale);
            // A new scale leaves the editor's own width and height unchanged, so the listener
            // cannot be relied on to report it.
            followEditor();
        }

        void resizeFromHost (int width, int height)
        {
            const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
            setSize (width, height);
        }

        void resized() override
        {
            if (editor == nullptr)
                return;

            const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
            // The inverse of fittedSize(): a holder 600 wide at scale 1.5 gives the editor 400.
            // The editor's constrainer may still settle on another size.
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized && ! hostResizing)
                followEditor();
        }

        // The editor changed its size: the holder follows, and the host is asked to.
        void followEditor()
        {
            const auto size = fittedSize();

            // Runs on JUCE's message thread, which in ownThread mode is not the host's thread.
            if (owner.onResizeRequest)
                owner.onResizeRequest (size.getWidth(), size.getHeight());

            // Set while the holder is resized, since resized() sizes the editor again and the
            // listener would otherwise re-enter this method.
            const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
            setSize (size.getWidth(), size.getHeight());
        }

        juce::AudioProcessor& processor;
        EmbeddedEditor& owner;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        float scale;
        bool hostResizing = false;
    };

    EmbeddedEditor::EmbeddedEditor (juce::AudioProcessor& processor, unsigned long parentWindow, float scale, Loop loopIn)
        : loop (loopIn)
    {
        // Must come first, so that this thread is already the message thread when the holder is
        // built.
        if (loop == Loop::hostDriven)
            driver = std::make_unique<Driver>();

        // A zero, negative, infinite or NaN scale falls back to 1.
        onMessageThread ([&]
                         { holder = std::make_unique<Holder> (processor, parentWindow, scale > 0.0f && std::isfinite (scale) ? scale : 1.0f, *this); });
    }

    EmbeddedEditor::~EmbeddedEditor()
    {
        // Reset explicitly, as plain member destruction would delete the components on the
        // caller's thread.
        onMessageThread ([this]
                         { holder.reset(); });
        driver.reset();
    }

    unsigned long EmbeddedEditor::nativeWindow() const
    {
        return holder->editor != nullptr ? (unsigned long) reinterpret_cast<uintptr_t> (holder->getWindowHandle()) : 0ul;
    }

    juce::AudioProcessorEditor* EmbeddedEditor::getEditor() const { return holder->editor.get(); }

    juce::Rectangle<int> EmbeddedEditor::getSize() const { return holder->fittedSize(); }

    void EmbeddedEditor::setScale (float scale)
    {
        // Unusable scales are ignored here and the current one stays, unlike in the constructor.
        if (holder->editor != nullptr && scale > 0.0f && std::isfinite (scale))
            onMessageThread ([this, scale]
                             { holder->setScale (scale); });
    }

    void EmbeddedEditor::setSize (int width, int height)
    {
        if (holder->editor != nullptr && width > 0 && height > 0)
            onMessageThread ([this, width, height]
                             { holder->resizeFromHost (width, height); });
    }

    void EmbeddedEditor::dispatchPendingMessages()
    {
        // There is no driver in ownThread mode, so the call does nothing then.
        if (driver != nullptr)
            driver->loop->processPendingEvents();
    }

    void EmbeddedEditor::onMessageThread (const std::function<void()>& fn) const
    {
        auto* messages = juce::MessageManager::getInstance();

        if (loop == Loop::hostDriven || messages->isThisTheMessageThread())
        {
            fn();
            return;
        }

        // Blocks until the function has run, which is why passing the address of fn and capturing
        // locals by reference works. JUCE takes a plain function pointer, so fn travels as the
        // void* argument.
        messages->callFunctionOnMessageThread ([] (void* f) -> void*
                                               {
                                                   (*static_cast<const std::function<void()>*> (f))();
                                                   return nullptr; },
                                               const_cast<std::function<void()>*> (&fn));
    }
} // namespace quenrix::wrap
