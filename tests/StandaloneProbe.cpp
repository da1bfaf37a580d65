// SPDX-License-Identifier: AGPL-3.0-or-later
// Drives the standalone app on an X display as a user would: starts it, finds its window,
// compares what the window really shows with the editor rendered in-process, then asks the
// window to close (WM_DELETE_WINDOW, what a window manager's close button sends) and times
// the exit.
//
// usage: quenrix_standalone_probe APP REFERENCE.png [--no-device] [--scale S]
// Exit 0 when the window is 1000 x 1000, shows the editor and the app exits 0 within 2 s (not
// counting the time it waits on the disk to hold its settings);
// with --no-device, the window must also show the banner that says no device runs.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    // The window's size and the parts below in device pixels: the editor's 1000 x 1000 times
    // the display's scale (--scale).
    int expectedSize = 1000;
    // The app may draw over these parts of the editor: the corner button and the device banner.
    int bannerHeight = 44;
    int buttonLeft = 860, buttonBottom = 40;
    // Stars twinkle and are placed at random, so a share of pixels may differ.
    constexpr double requiredMatch = 0.98;
    constexpr int channelTolerance = 24;

    struct Rgb
    {
        std::vector<unsigned char> pixels;
        int width = 0, height = 0;
        const unsigned char* at (int x, int y) const { return pixels.data() + 3 * ((size_t) y * (size_t) width + (size_t) x); }
    };

    std::optional<Rgb> readPng (const char* path)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;

        if (! png_image_begin_read_from_file (&image, path))
            return std::nullopt;

        image.format = PNG_FORMAT_RGB;
        Rgb rgb;
        rgb.width = (int) image.width;
        rgb.height = (int) image.height;
        rgb.pixels.resize (PNG_IMAGE_SIZE (image));

        if (! png_image_finish_read (&image, nullptr, rgb.pixels.data(), 0, nullptr))
            return std::nullopt;

        return rgb;
    }

    std::optional<long> cardinalProperty (Display* display, Window window, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success || data == nullptr)
            return std::nullopt;

        std::optional<long> value;

        if (type == XA_CARDINAL && format == 32 && count == 1)
            value = *reinterpret_cast<long*> (data);

        XFree (data);
        return value;
    }

    // The viewable top-level window that the process pid created, if any.
    Window findWindow (Display* display, Window parent, Atom pidAtom, pid_t pid)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;

        if (! XQueryTree (display, parent, &root, &parentOut, &children, &count))
            return 0;

        Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes;

            if (cardinalProperty (display, children[i], pidAtom) == (long) pid
                && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            else
                found = findWindow (display, children[i], pidAtom, pid);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    struct Match
    {
        double share = 0.0;
        long compared = 0;
    };

    // Compares rows [top, bottom) of the window with the reference, leaving out the corner button.
    Match compareWithReference (Display* display, Window window, const Rgb& reference, int top, int bottom)
    {
        XImage* image = XGetImage (display, window, 0, 0, expectedSize, expectedSize, AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        long same = 0, compared = 0;

        for (int y = top; y < bottom; ++y)
        {
            for (int x = 0; x < expectedSize; ++x)
            {
                if (x >= buttonLeft && y < buttonBottom)
                    continue;

                const auto pixel = XGetPixel (image, x, y);
                const int actual[] = { (int) ((pixel & image->red_mask) >> 16), (int) ((pixel & image->green_mask) >> 8), (int) (pixel & image->blue_mask) };
                const auto* expected = reference.at (x, y);
                auto close = true;

                for (int c = 0; c < 3; ++c)
                    close = close && std::abs (actual[c] - (int) expected[c]) <= channelTolerance;

                same += close ? 1 : 0;
                ++compared;
            }
        }

        XDestroyImage (image);
        return { compared > 0 ? (double) same / (double) compared : 0.0, compared };
    }

    // Whether the app's main thread sleeps uninterruptibly, as it does while the kernel writes a
    // file it syncs (a lock or a hang inside the app sleeps interruptibly, state S).
    bool waitsOnDisk (pid_t pid)
    {
        char path[64];
        std::snprintf (path, sizeof path, "/proc/%d/stat", (int) pid);
        auto* file = std::fopen (path, "r");

        if (file == nullptr)
            return false;

        char line[512] {};
        const auto read = std::fgets (line, sizeof line, file) != nullptr;
        std::fclose (file);
        // The state follows the command's name in parentheses, which may itself hold ") ".
        const auto* end = read ? std::strrchr (line, ')') : nullptr;
        return end != nullptr && end[1] == ' ' && end[2] == 'D';
    }

    int fail (pid_t child, const char* message)
    {
        std::fprintf (stderr, "standalone probe: %s\n", message);

        if (child > 0)
        {
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }

        return 1;
    }
} // namespace

int main (int argc, char* argv[])
{
    auto expectNoDevice = false, badArguments = argc < 3;
    double scale = 1.0;

    for (int i = 3; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--no-device") == 0)
            expectNoDevice = true;
        else if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
            scale = std::atof (argv[++i]);
        else
            badArguments = true;
    }

    if (badArguments || scale < 1.0 || scale > 4.0)
    {
        std::fprintf (stderr, "usage: quenrix_standalone_probe APP REFERENCE.png [--no-device] [--scale 1..4]\n");
        return 2;
    }

    const auto scaled = [scale] (int n)
    { return (int) std::lround (n * scale); };
    expectedSize = scaled (1000);
    bannerHeight = scaled (44);
    buttonLeft = scaled (860);
    buttonBottom = scaled (40);

    const auto reference = readPng (argv[2]);

    if (! reference || reference->width != expectedSize || reference->height != expectedSize)
        return fail (0, "the reference picture is missing or not the window's size");

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return fail (0, "no X display (run under xvfb-run)");

    // JUCE looks these atoms up only if they exist when it starts, as they do wherever a window
    // manager runs; a bare X server has none yet, so the probe makes them first.
    const auto protocolsAtom = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindowAtom = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);

    const auto started = Clock::now();
    const pid_t child = fork();

    if (child == 0)
    {
        execl (argv[1], argv[1], static_cast<char*> (nullptr));
        _exit (127);
    }

    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window window = 0;

    while (window == 0 && Clock::now() - started < std::chrono::seconds (20))
    {
        if (waitpid (child, nullptr, WNOHANG) == child)
            return fail (0, "the app exited before it opened a window");

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        window = findWindow (display, DefaultRootWindow (display), pidAtom, child);
    }

    if (window == 0)
        return fail (child, "no window appeared within 20 s");

    std::printf ("window 0x%lx after %.2f s\n", window, std::chrono::duration<double> (Clock::now() - started).count());

    // A window is mapped before its content sets its size: give it up to 5 s to settle.
    XWindowAttributes attributes {};
    const auto sizing = Clock::now();

    while (Clock::now() - sizing < std::chrono::seconds (5))
    {
        if (auto latest = findWindow (display, DefaultRootWindow (display), pidAtom, child); latest != 0)
            window = latest;

        XGetWindowAttributes (display, window, &attributes);

        if (attributes.width == expectedSize && attributes.height == expectedSize)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    std::printf ("window size %d x %d\n", attributes.width, attributes.height);

    if (attributes.width != expectedSize || attributes.height != expectedSize)
        return fail (child, "the window is not the editor's size at the display's scale");

    // The first frames may still be on their way: look until the editor shows, for up to 10 s.
    Match match;
    const auto looking = Clock::now();

    while (Clock::now() - looking < std::chrono::seconds (10))
    {
        match = compareWithReference (display, window, *reference, 0, expectedSize - bannerHeight);

        if (match.share >= requiredMatch)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    std::printf ("%.4f of %ld pixels match the editor rendered in-process (at least %.2f required)\n", match.share, match.compared, requiredMatch);

    if (match.share < requiredMatch)
        return fail (child, "the window does not show the editor");

    if (expectNoDevice)
    {
        // The banner covers the bottom strip: there, the window must differ from the bare editor.
        const auto banner = compareWithReference (display, window, *reference, expectedSize - bannerHeight, expectedSize);
        std::printf ("%.4f of the banner strip's pixels match the bare editor (at most 0.50 with the banner shown)\n", banner.share);

        if (banner.share > 0.5)
            return fail (child, "no banner tells that no audio device runs");
    }

    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = protocolsAtom;
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) deleteWindowAtom;
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &close);
    XFlush (display);
    const auto closing = Clock::now();

    // On its way out the app writes its settings and waits until the disk holds them (fsync),
    // which on a busy disk can take seconds. That wait is the app keeping the settings safe, not
    // the app hanging: the 2 s are counted without it, up to 60 s in all.
    int status = 0;
    constexpr auto step = std::chrono::milliseconds (10);
    Clock::duration onDisk {};

    while (waitpid (child, &status, WNOHANG) != child)
    {
        const auto elapsed = Clock::now() - closing;

        if (elapsed - onDisk > std::chrono::seconds (2) || elapsed > std::chrono::seconds (60))
            return fail (child, "the app did not exit within 2 s of the close request (not counting its waits on the disk)");

        std::this_thread::sleep_for (step);
        onDisk += waitsOnDisk (child) ? step : Clock::duration {};
    }

    const auto took = std::chrono::duration<double> (Clock::now() - closing).count();
    XCloseDisplay (display);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "standalone probe: the app ended with %s %d\n", WIFEXITED (status) ? "exit code" : "signal", WIFEXITED (status) ? WEXITSTATUS (status) : WTERMSIG (status));
        return 1;
    }

    std::printf ("exited 0 %.3f s after the close request (%.3f s of it waiting on the disk)\n", took, std::chrono::duration<double> (onDisk).count());
    return 0;
}
