// SPDX-License-Identifier: AGPL-3.0-or-later
// Counts the X requests that each client of the display sends over SECONDS seconds, through the
// RECORD extension, and prints those of the busiest client (the app under test): all its
// requests, its MIT-SHM puts, its frames (bursts of puts more than 5 ms after the one before)
// and both counts per frame. For bench/window-cpu.sh.
// usage: quenrix_x_requests SECONDS
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
    // Totals for one client. lastPut is the X server's time in milliseconds and means something
    // only once puts is above zero.
    struct Client
    {
        long requests = 0, puts = 0, frames = 0;
        Time lastPut = 0;
    };

    struct Tally
    {
        int shmMajor = -1;
        std::map<XID, Client> clients;
    };

    // An extension request has its major opcode in byte 0 and its minor opcode in byte 1; minor 3
    // of MIT-SHM is the put.
    constexpr int shmPutImage = 3, frameGapMs = 5;

    void intercept (XPointer closure, XRecordInterceptData* data)
    {
        auto& tally = *reinterpret_cast<Tally*> (closure);

        if (data->category == XRecordFromClient && data->data_len > 0)
        {
            auto& client = tally.clients[data->id_base];
            ++client.requests;

            if (data->data[0] == tally.shmMajor && data->data[1] == shmPutImage)
            {
                // The gap runs from the preceding put, not from the start of the frame: puts at
                // 100, 103, 107 and 113 ms make two frames, since only the last gap, 6, exceeds 5.
                // The very first put opens a frame whatever lastPut holds.
                if (client.puts++ == 0 || data->server_time - client.lastPut > frameGapMs)
                    ++client.frames;

                client.lastPut = data->server_time;
            }
        }

        // The callback owns data, so it is freed for every category, counted or not.
        XRecordFreeData (data);
    }
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    auto* control = XOpenDisplay (nullptr);
    // RECORD streams its data over one connection while the other stays free to end the recording.
    auto* recording = XOpenDisplay (nullptr);
    int major = 0, event = 0, error = 0;

    if (control == nullptr || recording == nullptr || ! XQueryExtension (control, "RECORD", &major, &event, &error))
    {
        std::fprintf (stderr, "x-requests: no display with the RECORD extension\n");
        return 1;
    }

    Tally tally;
    XQueryExtension (control, "MIT-SHM", &tally.shmMajor, &event, &error);

    auto* range = XRecordAllocRange();
    range->core_requests = { 1, 127 };
    range->ext_requests.ext_major = { 128, 255 };
    range->ext_requests.ext_minor = { 0, 65535 };
    XRecordClientSpec all = XRecordAllClients;
    const auto context = XRecordCreateContext (control, 0, &all, 1, &range, 1);
    // Requests on separate connections have no order between them, so the context must exist in
    // the server before the second one enables it.
    XSync (control, False);
    XRecordEnableContextAsync (recording, context, intercept, reinterpret_cast<XPointer> (&tally));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < end)
    {
        // The 50 ms timeout lets the loop see its deadline even when no client sends anything.
        pollfd fd { ConnectionNumber (recording), POLLIN, 0 };
        poll (&fd, 1, 50);
        XRecordProcessReplies (recording);
    }

    // Once the server has confirmed the end, data already on the recording connection can still be
    // counted.
    XRecordDisableContext (control, context);
    XSync (control, False);
    XRecordProcessReplies (recording);
    XRecordFreeContext (control, context);
    XFree (range);

    Client busiest;

    for (const auto& [id, client] : tally.clients)
        if (client.requests > busiest.requests)
            busiest = client;

    // Without frames the divisor is 1, so the averages print the plain totals.
    const auto frames = busiest.frames > 0 ? (double) busiest.frames : 1.0;
    std::printf ("%ld X requests, %ld puts, %ld frames: %.1f requests and %.1f puts a frame\n",
                 busiest.requests,
                 busiest.puts,
                 busiest.frames,
                 (double) busiest.requests / frames,
                 (double) busiest.puts / frames);
    XCloseDisplay (recording);
    XCloseDisplay (control);
    return 0;
}
