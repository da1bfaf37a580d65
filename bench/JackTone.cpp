// SPDX-License-Identifier: AGPL-3.0-or-later
// Plays the editor benchmark's scene (a 0.9 sine with noise, as on both screens there) through
// JACK into every input port whose name matches a pattern, connecting as the ports appear, until
// it is stopped: the standalone app then draws its traces as it does while a musician plays.
//
// usage: quenrix_jack_tone PORT_PATTERN   (a regular expression, such as "^Quenrix")

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
    std::atomic<bool> stopped { false };
    jack_port_t* outputs[2] {};
    std::uint32_t t = 0, noise = 1;

    int process (jack_nframes_t frames, void*)
    {
        auto* left = static_cast<float*> (jack_port_get_buffer (outputs[0], frames));
        auto* right = static_cast<float*> (jack_port_get_buffer (outputs[1], frames));

        for (jack_nframes_t i = 0; i < frames; ++i, ++t)
        {
            noise = noise * 1664525u + 1013904223u;
            const auto random = (float) (noise >> 8) / 8388608.0f - 1.0f;
            left[i] = right[i] = 0.9f * std::sin ((float) (t % 1000000u) * 0.031f) + 0.05f * random;
        }

        return 0;
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: quenrix_jack_tone PORT_PATTERN\n");
        return 2;
    }

    std::signal (SIGTERM, [] (int)
                 { stopped = true; });
    std::signal (SIGINT, [] (int)
                 { stopped = true; });

    auto* client = jack_client_open ("quenrix_tone", JackNoStartServer, nullptr);

    if (client == nullptr)
    {
        std::fprintf (stderr, "quenrix_jack_tone: no JACK server\n");
        return 1;
    }

    outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);

    if (outputs[0] == nullptr || outputs[1] == nullptr || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "quenrix_jack_tone: could not start\n");
        return 1;
    }

    while (! stopped)
    {
        if (const auto** ports = jack_get_ports (client, argv[1], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
            {
                const auto* source = jack_port_name (outputs[i % 2]);

                if (std::strncmp (ports[i], "quenrix_tone:", 13) != 0 && ! jack_port_connected_to (outputs[i % 2], ports[i]))
                    if (jack_connect (client, source, ports[i]) == 0)
                        std::printf ("playing into %s\n", ports[i]);
            }

            jack_free (ports);
        }

        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    jack_client_close (client);
    return 0;
}
