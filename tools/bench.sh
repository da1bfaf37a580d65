#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds and runs the benchmarks: the shaper against its straightforward baseline, one frame
# of the editor against the same frame with full-path traces, and the plug-in as hosts run it
# (the LV2 in a lilv host and the CLAP in our CLAP host beside the VST3 through JUCE's hosting, and Calf's transient
# designer in the same lilv host when it is installed).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target quenrix_bench_shaper quenrix_bench_editor quenrix_bench_format
build/bench/quenrix_bench_shaper
build/bench/quenrix_bench_editor
others=()
calf=http://calf.sourceforge.net/plugins/TransientDesigner
lv2ls 2>/dev/null | grep -qxF "$calf" && others+=(--lv2 "$calf")
# Five repetitions of each, in random order, so that the machine's drift from minute to minute
# reaches every plug-in alike; the medians compare them.
build/bench/quenrix_bench_format build/Quenrix_artefacts/Release/VST3/Quenrix_Demo.vst3 \
  build/Quenrix_artefacts/Release/LV2/Quenrix_Demo.lv2 --clap build/Quenrix_artefacts/Release/CLAP/Quenrix_Demo.clap "${others[@]}" \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
# The standalone app's CPU with its window open on displays of each scale, 10 s each.
cmake --build build --parallel "$(nproc)" --target Quenrix_Standalone
bench/window-cpu.sh build/Quenrix_artefacts/Release/Standalone/Quenrix_Demo 10
