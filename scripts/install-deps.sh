#!/usr/bin/env bash
# Installs the Debian packages that are missing (needs root for apt-get):
#   install-deps.sh run    what building and running lxview needs
#   install-deps.sh test   that, and what the tests and the benchmarks need
# One package a line, in the list of the first of the two that needs it.
set -euo pipefail

lRun=(
  cmake
  ninja-build
  g++
  pkg-config
  libpugixml-dev
  # the media backend: recording and H.264 decoding
  libavcodec-dev
  libavformat-dev
  libavutil-dev
  libswscale-dev
  # image files
  libpng-dev
  libtiff-dev
  # the live window (--window) and its text
  libsdl2-dev
  libsdl2-ttf-dev
  fonts-dejavu-core
  # real GigE Vision and USB3 Vision cameras
  libaravis-dev
  libusb-1.0-0-dev
  # lxview's JSON statistics
  nlohmann-json3-dev
  # lxview's web server (--serve): HTTP and WebSocket, JPEG pictures
  libcivetweb-dev
  libturbojpeg0-dev
)

lTest=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  # peers in the benchmarks, reading back recorded files in the tests
  libopencv-dev
  ffmpeg
  # a second demuxer and decoder that reads the crash-safe recordings back
  gstreamer1.0-tools
  gstreamer1.0-plugins-good
  gstreamer1.0-libav
  # an independent PNG reader in the image file tests
  python3
  # the X server the window tests draw on; xauth for running lxview under xvfb-run
  xvfb
  xauth
  # the real-camera tests: Aravis's fake GigE Vision camera and its tool
  aravis-tools
  aravis-tools-cli
  # the clang preset (checks the lock annotations) and the fuzz preset:
  # clang, with libFuzzer's runtime
  clang
  # scripts/tidy.sh
  clang-tidy
  libclang-rt-14-dev
  # the web server's tests in a real browser
  chromium
  chromium-driver
  python3-selenium
)

case "${1:-}" in
  run) lPackages=("${lRun[@]}") ;;
  test) lPackages=("${lRun[@]}" "${lTest[@]}") ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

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
