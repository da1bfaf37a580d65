// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// QUENRIX_AVX2_AND_DEFAULT builds a function twice on x86-64, for AVX2 and for every x86-64, and
// the loader picks one; elsewhere (arm64) it is built once, for the target. Loops written with
// GCC's generic vector types (vector_size) do the same operations in the same order in every
// build, so every build gives the same bits. ThreadSanitizer instruments the function that picks
// a clone, which runs before it starts, so its builds have the default clone alone.
#if defined(__x86_64__) && ! defined(__SANITIZE_THREAD__)
    #define QUENRIX_AVX2_AND_DEFAULT __attribute__ ((target_clones ("avx2", "default")))
#else
    #define QUENRIX_AVX2_AND_DEFAULT
#endif
