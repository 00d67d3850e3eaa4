#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs every test, then does the same with ThreadSanitizer. Called by the
# README's test command and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
lJobs="$(nproc)"
for lPreset in asan tsan; do
  echo "== ${lPreset}: configure, build, test"
  cmake --preset "${lPreset}"
  cmake --build --preset "${lPreset}" -j "${lJobs}"
  ctest --preset "${lPreset}" -j "${lJobs}"
done
