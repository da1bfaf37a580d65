#!/usr/bin/env bash
# Builds and runs the benchmarks: the shaper against its straightforward baseline, and one
# frame of the editor against the same frame with full-path traces.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target quenrix_bench_shaper quenrix_bench_editor
build/bench/quenrix_bench_shaper
build/bench/quenrix_bench_editor
