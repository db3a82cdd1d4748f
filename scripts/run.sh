#!/usr/bin/env bash
# The newcomer's first command: installs what is needed, builds VE-1.vst3, installs it into ~/.vst3,
# then loads the installed bundle in the headless host, plays a short phrase and writes ve1-demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VE-1.vst3"
cp -r build/VE1_artefacts/Release/VST3/VE-1.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/VE-1.vst3"

build/tools/ve1_host_artefacts/Release/ve1_host "$HOME/.vst3/VE-1.vst3" --render ve1-demo.wav --seconds 4
