#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Lumeros2 need.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  sox libsox-fmt-all sndfile-programs
  python3 python3-numpy python3-scipy python3-sklearn python3-mido python3-soundfile midicsv
  octave
  qt6-base-dev fonts-dejavu-core xvfb xauth imagemagick xdotool
  portaudio19-dev
  espeak-ng praat aubio-tools rubberband-cli festival festvox-kallpc16k
  clang libclang-rt-14-dev
)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
