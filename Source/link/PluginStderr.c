// SPDX-License-Identifier: AGPL-3.0-or-later
// Debian builds the static libpng and libjpeg the plug-ins link as code for programs: their
// error printers reach glibc's stderr directly, which only a program can (the linker copies the
// variable into it). A plug-in therefore gives them a stderr of its own, hidden, that holds the
// process's stream: set when the host loads the plug-in, before any C++ static initialiser runs
// (priority 101: JUCE's debug builds print from one), so before any image is decoded. Without
// this file the plug-ins fail to link; tests/link-shims.sh checks the stream in each plug-in.
#define _GNU_SOURCE
#include <dlfcn.h>

// stdio.h is not included: it declares glibc's stderr, which this one stands in for.
__attribute__ ((visibility ("hidden"))) void* stderr = 0;

__attribute__ ((constructor (101))) static void quenrixFindStderr (void)
{
    // The process's stderr: the program's copy of glibc's, or glibc's own.
    void** process = (void**) dlsym (RTLD_DEFAULT, "stderr");

    if (process != 0)
        stderr = *process;
}
