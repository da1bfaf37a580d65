// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads a plug-in as a host does and checks the two stand-ins it links (Source/link): its
// hidden stderr holds the process's stream, and its hidden arc4random returns random words.
// Then it unloads the plug-in while another thread holds a stream's lock, as a host's thread
// blocked reading a pipe does (Audacity's scripting module waits so in fgets): the C++ runtime
// the plug-in links flushes its error stream as it unloads, and with that stream unset it
// flushed every stream of the process and waited for that lock for ever.
// The symbols are local, so their offsets come from the unstripped file's symbol table (nm).
// usage: quenrix_link_shims_probe PLUGIN_SO STDERR_OFFSET ARC4RANDOM_OFFSET   (hexadecimal)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static FILE* held;

static void* holdStream (void* unused)
{
    (void) unused;
    flockfile (held);
    pause();
    return NULL;
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf (stderr, "usage: %s PLUGIN_SO STDERR_OFFSET ARC4RANDOM_OFFSET\n", argv[0]);
        return 2;
    }

    void* plugin = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    struct link_map* map = NULL;

    if (plugin == NULL || dlinfo (plugin, RTLD_DI_LINKMAP, &map) != 0)
    {
        fprintf (stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }

    FILE* const* pluginStderr = (FILE* const*) (map->l_addr + strtoull (argv[2], NULL, 16));
    uint32_t (*pluginRandom) (void) = (uint32_t (*) (void)) (map->l_addr + strtoull (argv[3], NULL, 16));
    int failures = 0;

    printf ("the plug-in's stderr %p, the process's %p\n", (void*) *pluginStderr, (void*) stderr);
    failures += *pluginStderr != stderr;

    // Eight words all equal would come from a broken source (one chance in 2^224 otherwise).
    const uint32_t first = pluginRandom();
    int differ = 0;

    for (int i = 0; i < 7; ++i)
        differ |= pluginRandom() != first;

    printf ("arc4random: %s\n", differ ? "eight words, not all equal" : "the same word eight times");
    failures += ! differ;

    pthread_t holder;
    held = tmpfile();

    if (held == NULL || pthread_create (&holder, NULL, holdStream, NULL) != 0)
        return 2;

    while (ftrylockfile (held) == 0)
    {
        funlockfile (held);
        sched_yield();
    }

    fflush (stdout);
    alarm (10); // its default action ends the probe, which the script reports
    dlclose (plugin);
    alarm (0);
    printf ("unloaded while another thread holds a stream's lock\n");
    return failures == 0 ? 0 : 1;
}
