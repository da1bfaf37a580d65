#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds everything and runs every test: the in-process tests of processor and editor, and
# the host tests that load the built bundle through JUCE's VST3 hosting. Then the package and
# the tarball, checked and installed on clean Debian 12 and 13 systems, the CLAP scanned by
# Qtractor, other makers' CLAPs through our CLAP host and Debian 13's Audacity with the LV2.
# Then arm64, cross-built:
# the in-process suite under qemu, the package and the tarball checked, and the package's renders
# in an arm64 root against the x86-64 ones. Then the in-process
# suite again under AddressSanitizer (with leak and undefined-behaviour checks), and the
# concurrency and shaper tests under ThreadSanitizer. QUENRIX_SANITIZERS=0 skips the
# sanitized builds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build-env.sh
tools/install-deps.sh test
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# The clean Debian systems the package is installed into are made (once, then cached) while
# the build runs: that is mostly waiting for the mirror.
mkdir -p .cache
$sudo tests/package/clean-systems.sh --prepare >.cache/roots-prepare.log 2>&1 &
prepare=$!

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUENRIX_BUILD_TESTS=ON "${juce_option[@]}"
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure

# What a musician installs, made from the same build: the package and the tarball through
# Debian's checkers, then installed, used and removed on clean Debian 12 and 13 systems.
tools/package.sh
tests/package/check-package.sh dist
wait "$prepare" || { cat .cache/roots-prepare.log >&2; echo "making the clean Debian systems failed" >&2; exit 1; }
$sudo tests/package/clean-systems.sh dist build
# Qtractor's own scanner on the CLAP that the package installs, in a clean Debian 13.
$sudo tests/package/qtractor-scan.sh dist
# Other makers' CLAP plug-ins (Debian 13's) through our CLAP host, in the cached root of hosts.
$sudo tests/clap-control.sh build/tests/quenrix_clap_tests
# Debian 13's own Audacity with the built LV2, in the cached root of hosts made above.
$sudo tests/audacity/debian13.sh build packaging/presets/factory-presets.tsv

# arm64, cross-built from the same commit: only what ships and the in-process suite.
arm64_started=$SECONDS
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release -DQUENRIX_BUILD_TESTS=ON -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "${juce_option[@]}"
cmake --build build-arm64 --parallel "$jobs" --target Quenrix_VST3 Quenrix_LV2 Quenrix_CLAP Quenrix_Standalone quenrix-render quenrix_tests
sysroot=$(sed -n 's/^QUENRIX_ARM64_SYSROOT:PATH=//p' build-arm64/CMakeCache.txt)
tests/no-fused-multiply-add.sh build-arm64
# The whole suite; the two window tests need an X display and skip without one (they run on
# x86-64 under Xvfb above).
env -u DISPLAY qemu-aarch64-static -L "$sysroot" build-arm64/tests/quenrix_tests
tools/package.sh --arch arm64
tests/package/check-package.sh dist arm64
$sudo tests/package/arm64-renders.sh dist build
echo "arm64: $((SECONDS - arm64_started)) s"

if [ "${QUENRIX_SANITIZERS:-1}" != "0" ]; then
  # Line tables are all a sanitizer's report needs (function, file and line); full debug
  # information made JUCE's modules a quarter slower to compile.
  lines=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENRIX_SANITIZER=address "${lines[@]}" "${juce_option[@]}"
  cmake --build build-asan --parallel "$jobs" --target quenrix_tests
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-asan/tests/quenrix_tests

  # The thread-sanitized build has no AVX2 clones, so its shaper, pixel and level tests also
  # cover the code that runs on x86-64 processors without AVX2.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENRIX_SANITIZER=thread "${lines[@]}" "${juce_option[@]}"
  cmake --build build-tsan --parallel "$jobs" --target quenrix_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QUENRIX_STRESS_SECONDS=${QUENRIX_STRESS_SECONDS:-5} \
    build-tsan/tests/quenrix_tests --gtest_filter='Stress.*:EditorLifetime.*:Prepared.*:Shaper.*:Signals/ShaperMatchesReference.*'
  TSAN_OPTIONS=halt_on_error=1 env -u DISPLAY build-tsan/tests/quenrix_tests \
    --gtest_filter='Traces.BlendDrawsAsFill:Traces.BandsBlendAsFill:Traces.ShortcutsComputeWhatEverySampleAloneComputes:Level.*'
fi
echo "all tests passed"
