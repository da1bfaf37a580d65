#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the state fuzzer with clang's libFuzzer (with AddressSanitizer, leak and
# undefined-behaviour checks) and runs it on the corpus in tests/fuzz-corpus.
# Usage: tools/fuzz.sh [RUNS]   (default 1,000,000 inputs; new finds go to build-fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENRIX_SANITIZER=fuzzer
cmake --build build-fuzz --parallel "$(nproc)" --target quenrix_fuzz_state
mkdir -p build-fuzz/corpus
ASAN_OPTIONS=detect_leaks=1 build-fuzz/tests/quenrix_fuzz_state -runs="${1:-1000000}" -max_len=4096 \
  -print_final_stats=1 build-fuzz/corpus tests/fuzz-corpus
