// SPDX-License-Identifier: AGPL-3.0-or-later
// clap.gui for the CLAP wrapper: the editor embedded in the host's X11 window through
// wrap/EmbeddedEditor, 1000 x 1000 at the host's scale and never resized. Where the host offers
// clap.timer-support, its timer drives JUCE's message loop while the window is open; otherwise
// JUCE's own message thread runs it. process never touches the window.

#include "clap/ClapPlugin.h"

#include <cmath>
#include <cstring>

namespace quenrix::clapwrap
{
    namespace
    {
        // About 60 times a second, as often as the editor may repaint.
        constexpr uint32_t timerPeriodMs = 16;

        // The null test comes before strcmp, which must not be handed a null string. An X11
        // request for a floating window is turned down too, as the editor only lives inside a
        // parent.
        bool isOurs (const char* api, bool isFloating) { return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating; }

        bool create (const clap_plugin_t* p, const char* api, bool isFloating)
        {
            auto& s = self (p);
            QUENRIX_CLAP_MAIN_THREAD (s);

            // A second create is refused until closeEditor has cleared guiCreated.
            if (! isOurs (api, isFloating) || s.guiCreated)
                return false;

            // Nothing is built yet: the editor needs the id of the host's window, which first
            // arrives in setParent.
            s.guiCreated = true;
            return true;
        }

        bool setScale (const clap_plugin_t* p, double scale)
        {
            auto& s = self (p);

            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // along with zero, negatives and values above 8.
            if (! (scale > 0.0 && scale <= 8.0))
                return false;

            // Kept even while there is no editor: getSize computes with it and setParent passes it
            // to the new editor.
            s.scale = (float) scale;

            if (s.editor != nullptr)
                s.editor->setScale (s.scale);

            return true;
        }

        bool getSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            auto& s = self (p);

            if (! s.guiCreated || width == nullptr || height == nullptr)
                return false;

            // Before setParent there is no editor to ask, so the size is worked out from the
            // scale: 1.5 gives 1500 x 1500.
            const auto size = s.editor != nullptr ? s.editor->getSize() : juce::Rectangle<int> (juce::roundToInt (1000.0f * s.scale), juce::roundToInt (1000.0f * s.scale));
            *width = (uint32_t) size.getWidth();
            *height = (uint32_t) size.getHeight();
            return true;
        }

        // The window keeps its size: the host may only confirm it.
        bool setSize (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            uint32_t w = 0, h = 0;
            return getSize (p, &w, &h) && w == width && h == height;
        }

        // Whatever the host proposes is overwritten with the size the window has.
        bool adjustSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height) { return getSize (p, width, height); }

        bool setParent (const clap_plugin_t* p, const clap_window_t* window)
        {
            auto& s = self (p);
            QUENRIX_CLAP_MAIN_THREAD (s);

            // One parent for each create: a second call is refused while an editor exists. The id
            // 0 is no X11 window.
            if (! s.guiCreated || s.editor != nullptr || window == nullptr || window->x11 == 0)
                return false;

            // The timer is registered before the editor is built, because the editor is told at
            // construction who runs its loop. A host that refuses the timer gets JUCE's own
            // thread, like one without the extension.
            const auto hostDriven = s.hostTimers != nullptr && s.hostTimers->register_timer (s.host, timerPeriodMs, &s.timer);
            const auto loop = hostDriven ? wrap::EmbeddedEditor::Loop::hostDriven : wrap::EmbeddedEditor::Loop::ownThread;

            // The invalid id tells closeEditor that there is nothing to unregister.
            if (! hostDriven)
                s.timer = CLAP_INVALID_ID;

            s.editor = std::make_unique<wrap::EmbeddedEditor> (*s.processor, (unsigned long) window->x11, s.scale, loop);
            return s.editor->nativeWindow() != 0;
        }

        void destroy (const clap_plugin_t* p)
        {
            QUENRIX_CLAP_MAIN_THREAD (self (p));
            closeEditor (self (p));
        }
    } // namespace

    // Instance's destructor calls this too, with or without a window. The timer goes before the
    // editor whose messages it dispatches.
    void closeEditor (Instance& s)
    {
        if (s.timer != CLAP_INVALID_ID)
            s.hostTimers->unregister_timer (s.host, s.timer);

        s.timer = CLAP_INVALID_ID;
        s.editor.reset();
        s.guiCreated = false;
    }

    void onTimer (const clap_plugin_t* p, clap_id timer)
    {
        auto& s = self (p);

        // A tick for another timer, or one that comes when no editor is open, is ignored.
        if (s.editor != nullptr && timer == s.timer)
            s.editor->dispatchPendingMessages();
    }

    // The entries are positional and must stay in the order of clap_plugin_gui_t's fields. The
    // last two, show and hide, change nothing and only report whether an editor exists.
    const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool isFloating)
        { return isOurs (api, isFloating); },
        [] (const clap_plugin_t*, const char** api, bool* isFloating)
        {
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
        },
        create,
        destroy,
        setScale,
        getSize,
        [] (const clap_plugin_t*)
        { return false; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t*)
        { return false; },
        adjustSize,
        setSize,
        setParent,
        [] (const clap_plugin_t*, const clap_window_t*)
        { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p)
        { return self (p).editor != nullptr; },
        [] (const clap_plugin_t* p)
        { return self (p).editor != nullptr; },
        };
} // namespace quenrix::clapwrap
