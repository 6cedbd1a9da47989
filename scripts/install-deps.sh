#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing VANTIL needs. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git patch
    juce-modules-source
    libfftw3-dev libssl-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libgl-dev
    libgtest-dev libbenchmark-dev
    # The yardsticks of the benchmarks: the Rubber Band Library beside ELASTIC, and sox and openssl
    # beside the sample load.
    librubberband-dev sox openssl
    xvfb xauth
    # The editor's one typeface; the dummy JACK server and the window tools of the standalone scripts
    # and of the test that clicks in the standalone program's window.
    fonts-dejavu-core jackd2 x11-utils xdotool
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "All build packages are installed."
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
