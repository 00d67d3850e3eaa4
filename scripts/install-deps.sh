#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and
# only when something is missing. Needs root for apt-get. With "test" as the
# first argument it adds what only the tests need (the X server the window
# tests draw on).
set -euo pipefail
lPackages=(cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  libopencv-dev libpng-dev libtiff-dev python3
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core)
if [ "${1:-}" = "test" ]; then
  lPackages+=(xvfb xauth)
fi
lMissing=()
for lPackage in "${lPackages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$lPackage" 2>/dev/null | grep -q "install ok installed"; then
    lMissing+=("$lPackage")
  fi
done
if [ ${#lMissing[@]} -gt 0 ]; then
  echo "Installing: ${lMissing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${lMissing[@]}"
fi
