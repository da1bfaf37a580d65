// SPDX-License-Identifier: AGPL-3.0-or-later
// A window on the X display, as the app and every plug-in editor have one. Its timer sleeps
// once nothing is left to paint and nothing listens for its vblanks; what is asked for later
// must still come: a repaint is painted, a vblank listener is called. Run on a virtual display
// (ctest's quenrix_window); without a display they are skipped.
#include <gtest/gtest.h>

// For the display connection the window's puts go out on.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "MessageLoop.h"

namespace
{
    using testing_support::runMessagesFor;
    using testing_support::runMessagesUntil;

    struct CountingWindow : juce::Component
    {
        CountingWindow()
        {
            setOpaque (true);
            setSize (200, 200);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (colour);
            ++paints;
        }

        juce::Colour colour = juce::Colours::black;
        int paints = 0;
    };

    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    struct DesktopWindow : ::testing::Test
    {
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "no X display";

            // JUCE leaves X errors to the host's handler outside an app, as a DAW has one. With
            // no window manager the atom a window's protocols are named by does not exist yet,
            // and Xlib's own handler would end the process on that error.
            static const auto noExit = XSetErrorHandler (ignoreXError);
            juce::ignoreUnused (noExit);

            window = std::make_unique<CountingWindow>();
            ASSERT_TRUE (runMessagesUntil ([this]
                                           { return window->paints > 0; }))
                << "the new window was never painted";

            // Long enough for the window's timer to find nothing left to do and sleep.
            runMessagesFor (200);
        }

        std::unique_ptr<CountingWindow> window;
    };
} // namespace

TEST_F (DesktopWindow, RepaintOfAnIdleWindowIsPainted)
{
    for (int repaint = 0; repaint < 3; ++repaint)
    {
        const auto before = window->paints;
        window->repaint();
        EXPECT_TRUE (runMessagesUntil ([&]
                                       { return window->paints > before; }))
            << "repaint " << repaint;
        runMessagesFor (100);
    }
}

TEST_F (DesktopWindow, VBlankListenerOfAnIdleWindowIsCalledUntilRemoved)
{
    int calls = 0;
    auto attachment = std::make_unique<juce::VBlankAttachment> (window.get(), [&calls]
                                                                { ++calls; });

    // Called again and again while attached, with nothing to paint.
    EXPECT_TRUE (runMessagesUntil ([&calls]
                                   { return calls >= 5; }));

    // A second listener, added to a window whose timer has slept again, is called as well.
    attachment.reset();
    runMessagesFor (200);
    int laterCalls = 0;
    juce::VBlankAttachment later (window.get(), [&laterCalls]
                                  { ++laterCalls; });
    EXPECT_TRUE (runMessagesUntil ([&laterCalls]
                                   { return laterCalls >= 5; }));
}

// A painted frame reaches the X server at once: another client reads it from the window while
// this one calls nothing more of Xlib (a put left in Xlib's buffer would wait for the next call
// that flushes it, a frame later).
TEST_F (DesktopWindow, PaintedFrameReachesTheServerAtOnce)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    const auto handle = (::Window) window->getPeer()->getNativeHandle();

    for (const auto colour : { juce::Colours::red, juce::Colours::lime, juce::Colours::blue })
    {
        const auto before = window->paints;
        window->colour = colour;
        window->repaint();
        ASSERT_TRUE (runMessagesUntil ([&]
                                       { return window->paints > before; }));

        auto shown = false;

        for (int attempt = 0; attempt < 200 && ! shown; ++attempt)
        {
            if (auto* image = XGetImage (other, handle, 100, 100, 1, 1, AllPlanes, ZPixmap))
            {
                shown = (XGetPixel (image, 0, 0) & 0xffffff) == (colour.getARGB() & 0xffffff);
                XDestroyImage (image);
            }

            if (! shown)
                juce::Thread::sleep (5);
        }

        EXPECT_TRUE (shown) << colour.toDisplayString (false);
    }

    XCloseDisplay (other);
}

// Boxes repainted apart from one another go to the X server in a few puts, each of them their
// union with the pixels between them as the window last painted them: the pixels between keep
// their colour on screen, also for the first repaint after the window let its image go.
TEST_F (DesktopWindow, ScatteredRepaintsGoOutInFewPutsKeepingThePixelsBetween)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto handle = (::Window) window->getPeer()->getNativeHandle();

    auto paintAndCountRequests = [&] (auto&& repaint)
    {
        const auto before = window->paints;
        const auto firstRequest = XNextRequest (display);
        repaint();
        EXPECT_TRUE (runMessagesUntil ([&]
                                       { return window->paints > before; }));
        return (int) (XNextRequest (display) - firstRequest);
    };

    // What the screen shows at each of the window's pixels, once it shows the box at 10, 10.
    auto shown = [&] (juce::Colour box)
    {
        XImage* image = nullptr;

        for (int attempt = 0; attempt < 200; ++attempt)
        {
            if (image != nullptr)
                XDestroyImage (image);

            image = XGetImage (other, handle, 0, 0, 200, 200, AllPlanes, ZPixmap);

            if (image == nullptr || (XGetPixel (image, 10, 10) & 0xffffff) == (box.getARGB() & 0xffffff))
                break;

            juce::Thread::sleep (5);
        }

        auto destroy = [] (XImage* i)
        { XDestroyImage (i); };
        return std::unique_ptr<XImage, decltype (destroy)> (image, destroy);
    };

    auto inBox = [] (int x, int y)
    {
        return x % 20 >= 10 && x % 20 < 13 && y % 20 >= 10 && y % 20 < 13;
    };

    // First after a whole repaint, then once the window has let its image go and so keeps no
    // pixels (it looks three seconds after its last paint, and again three seconds later).
    for (const auto idle : { 0, 6500 })
    {
        window->colour = juce::Colours::blue;
        paintAndCountRequests ([&]
                               { window->repaint(); });
        runMessagesFor ((juce::uint32) (100 + idle));
        window->colour = juce::Colours::red;

        const auto requests = paintAndCountRequests ([&]
                                                     {
                                                         for (int y = 10; y < 200; y += 20)
                                                             for (int x = 10; x < 200; x += 20)
                                                                 window->repaint (x, y, 3, 3);
                                                     });

        if (idle == 0)
        {
            EXPECT_LE (requests, 4) << "for 100 boxes repainted";
        }

        const auto screen = shown (juce::Colours::red);
        ASSERT_NE (screen, nullptr);
        int wrong = 0;

        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                wrong += (XGetPixel (screen.get(), x, y) & 0xffffff) != ((inBox (x, y) ? juce::Colours::red : juce::Colours::blue).getARGB() & 0xffffff) ? 1 : 0;

        EXPECT_EQ (wrong, 0) << "pixels wrong on screen after " << idle << " ms idle";
    }

    XCloseDisplay (other);
}
