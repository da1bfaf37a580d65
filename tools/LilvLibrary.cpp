// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LilvLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace quenrix::lv2
{
    namespace
    {
        LilvFunctions functions;

        // The outcome of the one attempt to open the library: empty on success.
        std::string openOnce()
        {
            // lilv stays loaded for the life of the process: its worlds may outlive any one host.
            void* library = dlopen (lilvLibraryName, RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
                return std::string (lilvLibraryName) + " is not installed: loading an LV2 needs lilv (Debian and Ubuntu: liblilv-0-0)";

#define QUENRIX_LILV_LOOKUP(name)                                                          \
    functions.name = reinterpret_cast<decltype (functions.name)> (dlsym (library, #name)); \
    if (functions.name == nullptr)                                                         \
        return std::string (lilvLibraryName) + " lacks " #name ": loading an LV2 needs lilv 0.24 or later";
            QUENRIX_LILV_FUNCTIONS (QUENRIX_LILV_LOOKUP)
#undef QUENRIX_LILV_LOOKUP
            return {};
        }
    } // namespace

    bool openLilv (std::string& error)
    {
        static std::once_flag once;
        static std::string failure;
        std::call_once (once, []
                        { failure = openOnce(); });

        if (failure.empty())
            return true;

        error = failure;
        return false;
    }

    const LilvFunctions& lilv() { return functions; }
} // namespace quenrix::lv2
