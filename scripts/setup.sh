#!/usr/bin/env bash
# Installs every package the build and the tests need (Debian 12). Safe to run again: packages that
# are already there are not fetched a second time.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git python3 patch
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    libcurl4-openssl-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    fonts-inter-variable python3-fonttools xvfb openbox libxtst-dev xdotool
    clang libclang-rt-14-dev valgrind
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    echo "Installing: ${missing[*]}"
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
