// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP's window (clap.gui) in a host's X11 window, on a virtual display.

#include "ClapTestSupport.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>

#include <chrono>
#include <thread>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

using namespace clap_tests;

namespace
{
    // The X errors the plug-in's requests cause, counted as a host's own handler would see them.
    std::vector<std::string> xErrors;

    // Without a window manager, JUCE reads and sets window-manager properties whose atoms the
    // server never made (None): those BadAtom errors are JUCE's on any bare X server, not ours.
    int noteXError (Display* display, XErrorEvent* e)
    {
        if (e->error_code == BadAtom && e->resourceid == None)
            return 0;

        char text[128] {};
        XGetErrorText (display, e->error_code, text, sizeof (text));
        xErrors.push_back (std::string (text) + " in request " + std::to_string (e->request_code) + "." + std::to_string (e->minor_code));
        return 0;
    }

    // The X11 windows directly inside window.
    std::vector<Window> childrenOf (Display* display, Window window)
    {
        XSync (display, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            result.assign (children, children + count);
            XFree (children);
        }

        return result;
    }
} // namespace

namespace
{
    void sendPointer (Display* display, Window window, int type, int x, int y, unsigned int state)
    {
        XEvent e {};
        e.type = type;
        auto& b = e.xbutton; // press, release and motion share these fields
        b.display = display;
        b.window = window;
        b.root = DefaultRootWindow (display);
        b.x = x;
        b.y = y;
        b.state = state;
        b.button = Button1;
        b.same_screen = True;
        const auto mask = type == MotionNotify ? PointerMotionMask | ButtonMotionMask : type == ButtonPress ? ButtonPressMask
                                                                                                            : ButtonReleaseMask;
        XSendEvent (display, window, True, mask, &e);
        XSync (display, False);
    }

    // Lets JUCE handle what is queued: through the host's timer, or on JUCE's own thread.
    void settle (quenrix::clap::Plugin& plugin)
    {
        for (int i = 0; i < 10; ++i)
        {
            plugin.runTimers();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    // Presses the Attack knob (at 173, 590, 100 x 100 in the editor), drags it up and lets go.
    void dragKnob (Display* display, Window window, double scale, quenrix::clap::Plugin& plugin)
    {
        const auto at = [scale] (int v)
        { return (int) std::lround (v * scale); };

        sendPointer (display, window, ButtonPress, at (223), at (660), 0);
        settle (plugin);

        for (int step = 1; step <= 8; ++step)
        {
            sendPointer (display, window, MotionNotify, at (223 + step * 4), at (660 - step * 10), Button1Mask);
            settle (plugin);
        }

        sendPointer (display, window, ButtonRelease, at (255), at (580), Button1Mask);
        settle (plugin);
    }
} // namespace

// Opens, drags a knob, closes and reopens the window in parent, for a host with or without timers.
static void exerciseWindow (Display* display, Window parent, bool hostTimers)
{
    std::string error;
    auto plugin = quenrix::clap::Plugin::load (clapFile, 48000.0, 512, error, {}, hostTimers);
    ASSERT_NE (plugin, nullptr) << error;
    const auto* gui = static_cast<const clap_plugin_gui_t*> (plugin->extension (CLAP_EXT_GUI));
    ASSERT_NE (gui, nullptr);
    const auto* p = static_cast<const clap_plugin_t*> (plugin->rawPlugin());

    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true)) << "floating";
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->can_resize (p));

    for (const double scale : { 1.0, 1.25 })
    {
        ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false)) << scale;
        EXPECT_FALSE (gui->set_scale (p, std::nan (""))) << scale;
        ASSERT_TRUE (gui->set_scale (p, scale));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (p, &width, &height));
        EXPECT_EQ (width, (uint32_t) std::lround (1000 * scale));
        EXPECT_EQ (height, (uint32_t) std::lround (1000 * scale));
        EXPECT_FALSE (gui->set_size (p, 500, 500)) << "the window is not resizable";

        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (p, &window)) << scale;
        EXPECT_TRUE (gui->show (p));

        settle (*plugin);

        EXPECT_EQ (childrenOf (display, parent).size(), 1u) << "the editor's window in the host's, scale " << scale;
        ASSERT_TRUE (gui->get_size (p, &width, &height));
        EXPECT_EQ (width, (uint32_t) std::lround (1000 * scale)) << "with the editor open";

        // A drag on the Attack knob, as the X server delivers one, reaches the host as a gesture
        // in the next block or flush; the audio goes on while the window is open.
        const auto editorWindows = childrenOf (display, parent);
        ASSERT_EQ (editorWindows.size(), 1u);
        // At the second scale the host has stopped processing: the plug-in asks for a flush.
        const auto processing = scale == 1.0;
        plugin->setProcessing (processing);
        EXPECT_FALSE (plugin->takeFlushRequest());
        dragKnob (display, editorWindows[0], scale, *plugin);
        EXPECT_EQ (plugin->takeFlushRequest(), ! processing) << "scale " << scale;
        std::vector<float> left (512, 0.5f), right (512, 0.5f);
        float* channels[2] = { left.data(), right.data() };

        if (processing)
            EXPECT_EQ (plugin->process (channels, channels, 512), CLAP_PROCESS_CONTINUE);
        else
            plugin->flush();

        const auto& sent = plugin->outputEvents();
        const auto attack = idOf (*plugin, "Attack");
        ASSERT_GE (sent.size(), 3u) << "scale " << scale << (hostTimers ? ", the host's timer" : ", JUCE's thread");
        EXPECT_EQ (sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
        for (const auto& e : sent)
            EXPECT_EQ (e.parameterId, attack);
        EXPECT_EQ (sent[sent.size() - 2].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (sent[sent.size() - 2].value, plugin->value (attack)) << "the last value sent is the knob's";
        EXPECT_GT (plugin->value (attack).value_or (0.0), 0.0) << "the drag moved the knob";

        gui->destroy (p);
        settle (*plugin);
        EXPECT_TRUE (childrenOf (display, parent).empty()) << "the editor's window outlived destroy, scale " << scale;
    }
}

// The window in a host's X11 window, at the host's scale, through open, close and reopen, with
// the host's timer driving JUCE's messages and, for a host without timers, JUCE's own thread.
TEST (ClapWindow, OpensInTheHostsWindowAtItsScaleClosesAndReopens)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    XSetErrorHandler (noteXError);
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1250, 1250, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False); // the plug-in makes its window on a connection of its own

    for (const auto hostTimers : { true, false })
        exerciseWindow (display, parent, hostTimers);

    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    for (const auto& e : xErrors)
        ADD_FAILURE() << "X error: " << e;
}
