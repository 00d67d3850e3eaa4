#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and
# only when something is missing. Needs root for apt-get.
set -euo pipefail
lPackages=(cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  libopencv-dev libpng-dev libtiff-dev python3)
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
