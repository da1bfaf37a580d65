# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-builds for arm64 (aarch64) Linux on an x86-64 Debian machine, with Debian's
# crossbuild-essential-arm64 and an arm64 Debian root of the -dev packages as the sysroot
# (tools/arm64-root.sh sysroot makes and caches it when QUENRIX_ARM64_SYSROOT is not given).
# The programs the build runs on its own output (JUCE's LV2 Turtle and VST3 moduleinfo.json
# writers, GoogleTest's test listing) run under qemu-aarch64-static inside that root.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT QUENRIX_ARM64_SYSROOT)
    if(DEFINED ENV{QUENRIX_ARM64_SYSROOT})
        set(QUENRIX_ARM64_SYSROOT "$ENV{QUENRIX_ARM64_SYSROOT}")
    else()
        execute_process(
            COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tools/arm64-root.sh" sysroot
            OUTPUT_VARIABLE QUENRIX_ARM64_SYSROOT
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE sysroot_result)
        if(NOT sysroot_result EQUAL 0)
            message(FATAL_ERROR "Making the arm64 sysroot failed (tools/arm64-root.sh sysroot)")
        endif()
    endif()
    set(QUENRIX_ARM64_SYSROOT "${QUENRIX_ARM64_SYSROOT}" CACHE PATH "The arm64 root the cross build links against" FORCE)
endif()
# try_compile projects read this file again: hand them the root found here.
set(ENV{QUENRIX_ARM64_SYSROOT} "${QUENRIX_ARM64_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENRIX_ARM64_SYSROOT)

set(CMAKE_SYSROOT "${QUENRIX_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${QUENRIX_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${QUENRIX_ARM64_SYSROOT}")

# pkg-config reads the root's .pc files and prefixes their paths with the root. A wrapper
# rather than the environment: JUCE configures its host tool juceaide in a CMake of its own,
# which must keep the build machine's pkg-config.
set(quenrix_pkg_config "${CMAKE_BINARY_DIR}/aarch64-linux-gnu-pkg-config")
file(WRITE "${quenrix_pkg_config}"
    "#!/bin/sh\n"
    "PKG_CONFIG_SYSROOT_DIR='${QUENRIX_ARM64_SYSROOT}'\n"
    "PKG_CONFIG_LIBDIR='${QUENRIX_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${QUENRIX_ARM64_SYSROOT}/usr/lib/pkgconfig:${QUENRIX_ARM64_SYSROOT}/usr/share/pkgconfig'\n"
    "export PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR\n"
    "unset PKG_CONFIG_PATH\n"
    "exec pkg-config \"$@\"\n")
file(CHMOD "${quenrix_pkg_config}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(PKG_CONFIG_EXECUTABLE "${quenrix_pkg_config}" CACHE FILEPATH "pkg-config for the arm64 root" FORCE)
