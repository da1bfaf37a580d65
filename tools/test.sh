#!/usr/bin/env bash
# Builds everything and runs every test: the in-process tests of processor and editor, and
# the host tests that load the built bundle through JUCE's VST3 hosting.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure
