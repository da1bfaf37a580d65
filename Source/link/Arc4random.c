// SPDX-License-Identifier: AGPL-3.0-or-later
// The binaries run on glibc 2.35, as Ubuntu 22.04 has it. The static C++ library of Debian 12
// calls arc4random (glibc 2.36) for std::random_device; this hidden one, on getrandom (glibc
// 2.25), answers that call instead, so no binary asks for glibc 2.36
// (tests/package/check-binaries.sh checks the newest version each binary asks for;
// tests/link-shims.sh checks that it returns random words).
#include <errno.h>
#include <stdint.h>
#include <sys/random.h>

__attribute__ ((visibility ("hidden"))) uint32_t arc4random (void)
{
    uint32_t value = 0;
    unsigned char* bytes = (unsigned char*) &value;
    size_t got = 0;

    // getrandom blocks only until the kernel's pool is first initialised, as arc4random does.
    while (got < sizeof value)
    {
        const ssize_t n = getrandom (bytes + got, sizeof value - got, 0);

        if (n > 0)
            got += (size_t) n;
        else if (n < 0 && errno != EINTR)
            break;
    }

    return value;
}
