#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the pictures of docs/guide.md, in docs/guide/, from renders of the built plug-in: the
# render tool through the VST3 for the three controls and the factory presets, the processor in
# process for the three modes (the mode is no host parameter). Run it again whenever the sound
# or a preset changes.
# QUENRIX_BUILD_DIR picks the build tree (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build-env.sh
tools/install-deps.sh guide
build=$(realpath -m "${QUENRIX_BUILD_DIR:-build}")
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENRIX_BUILD_TESTS=OFF "${juce_option[@]}"
cmake --build "$build" --parallel "$(nproc)" --target Quenrix_VST3 quenrix_presets quenrix-render quenrix-mode-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tools/guide/plot.py "$build/tools/quenrix-render" "$build/Quenrix_artefacts/Release/VST3/Quenrix_Demo.vst3" \
  "$build/tools/quenrix-mode-render" "$work" docs/guide packaging/presets/factory-presets.tsv
ls -l docs/guide/*.png
