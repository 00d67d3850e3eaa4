#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs every test, then does the same with ThreadSanitizer, then with Clang,
# whose build checks the lock annotations (-Wthread-safety), then builds the
# libFuzzer targets (clang) and runs each over its seed corpus and a short,
# fixed number of mutations, and last builds the Python package in a venv
# and runs its tests (scripts/test-python.sh). Called by the README's test command and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
lJobs="$(nproc)"
for lPreset in asan tsan clang fuzz; do
  echo "== ${lPreset}: configure, build, test"
  cmake --preset "${lPreset}"
  cmake --build --preset "${lPreset}" -j "${lJobs}"
  ctest --preset "${lPreset}" -j "${lJobs}"
done
echo "== python: build the package in a venv, test it"
scripts/test-python.sh
