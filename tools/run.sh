#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the VST3 and LV2 bundles with their factory presets, the CLAP, the standalone app and
# the render tool in Release, installs the plug-ins into ~/.vst3, ~/.lv2 and ~/.clap (the LV2's
# presets inside its bundle, the VST3's in ~/.vst3/presets/Quenrix/Quenrix_Demo, where VST3 hosts
# look for them) and renders a drum loop through the installed VST3.
# Extra arguments go to quenrix-render (--plugin ~/.lv2/Quenrix_Demo.lv2 renders through the
# LV2). QUENRIX_JUCE_DIR=/path/to/JUCE builds against a JUCE 8 checkout instead of Debian's.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build-env.sh
tools/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUENRIX_BUILD_TESTS=OFF "${juce_option[@]}"
cmake --build build --parallel "$(nproc)" --target Quenrix_VST3 Quenrix_LV2 Quenrix_CLAP Quenrix_Standalone quenrix-render quenrix_presets
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quenrix_Demo.vst3"
cp -R build/Quenrix_artefacts/Release/VST3/Quenrix_Demo.vst3 "$HOME/.vst3/"
echo "installed $HOME/.vst3/Quenrix_Demo.vst3"
mkdir -p "$HOME/.vst3/presets/Quenrix"
rm -rf "$HOME/.vst3/presets/Quenrix/Quenrix_Demo"
cp -R build/Quenrix_artefacts/Release/VST3/presets/Quenrix/Quenrix_Demo "$HOME/.vst3/presets/Quenrix/"
echo "installed the presets in $HOME/.vst3/presets/Quenrix/Quenrix_Demo"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Quenrix_Demo.lv2"
cp -R build/Quenrix_artefacts/Release/LV2/Quenrix_Demo.lv2 "$HOME/.lv2/"
echo "installed $HOME/.lv2/Quenrix_Demo.lv2"
mkdir -p "$HOME/.clap"
cp build/Quenrix_artefacts/Release/CLAP/Quenrix_Demo.clap "$HOME/.clap/"
echo "installed $HOME/.clap/Quenrix_Demo.clap"
echo "standalone app: build/Quenrix_artefacts/Release/Standalone/Quenrix_Demo"
mkdir -p out
build/tools/quenrix-render --out out/demo.wav "$@"
