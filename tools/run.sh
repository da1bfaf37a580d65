#!/usr/bin/env bash
# Builds the VST3 bundle in Release, installs it into ~/.vst3 and renders a drum loop
# through the installed bundle. Extra arguments go to quenrix-render.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Quenrix_VST3 quenrix-render
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quenrix_Demo.vst3"
cp -R build/Quenrix_artefacts/Release/VST3/Quenrix_Demo.vst3 "$HOME/.vst3/"
echo "installed $HOME/.vst3/Quenrix_Demo.vst3"
mkdir -p out
build/tools/quenrix-render --out out/demo.wav "$@"
