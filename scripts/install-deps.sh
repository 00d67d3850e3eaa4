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
  # histogram plots (--histogram and the window's)
  libcairo2-dev
  # real GigE Vision and USB3 Vision cameras
  libaravis-dev
  libusb-1.0-0-dev
  # lxview's JSON statistics
  nlohmann-json3-dev
  # lxview's web server (--serve): HTTP and WebSocket, JPEG pictures
  libcivetweb-dev
  libturbojpeg0-dev
  # lxsrc, the GStreamer source element
  libgstreamer1.0-dev
  libgstreamer-plugins-base1.0-dev
  # the Python package (pip install --no-build-isolation .)
  python3-dev
  python3-venv
  python3-pip
  python3-setuptools
  python3-wheel
  python3-numpy
  pybind11-dev
  python3-pybind11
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
  # lxsrc's tests: videoconvert and appsink, x264enc, h264parse
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad
  # an independent PNG reader in the image file tests
  python3
  # validates lxview's --stats-json lines against their schema
  python3-jsonschema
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
  # the Python package's tests and type checks, in a private network (ip)
  python3-pytest
  python3-mypy
  iproute2
  # the Python benchmark's peer: Aravis through its GObject bindings
  python3-gi
  gir1.2-aravis-0.8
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
