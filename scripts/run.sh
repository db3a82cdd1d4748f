#!/usr/bin/env bash
# The newcomer's first command: installs what is needed, builds VE-1.vst3, installs it into ~/.vst3,
# then loads the installed bundle in the headless host, plays a short phrase and writes ve1-demo.wav,
# and opens the plug-in's window and saves it as ve1-editor.png (ve1-editor-open.png with the drawer
# open). Without an X display a private Xvfb with a window manager is started for the screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VE-1.vst3"
cp -r build/VE1_artefacts/Release/VST3/VE-1.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/VE-1.vst3"

build/tools/ve1_host_artefacts/Release/ve1_host "$HOME/.vst3/VE-1.vst3" --render ve1-demo.wav --seconds 4

if [ -z "${DISPLAY:-}" ]; then
    source scripts/xvfb.sh
    start_private_display wm
fi
build/tools/ve1_host_artefacts/Release/ve1_host "$HOME/.vst3/VE-1.vst3" --screenshot ve1-editor.png
