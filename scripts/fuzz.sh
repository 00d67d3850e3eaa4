#!/usr/bin/env bash
# Runs the libFuzzer targets for as long as asked:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS (default 300) is per target; without TARGETs every target runs, one
# after another. What a target finds is kept between runs in
# build/fuzz/Tests/Fuzz/found/TARGET; a crash is written to
# build/fuzz/Tests/Fuzz/artifacts/. Fix it, then add the crashing input to
# Tests/Fuzz/corpus/TARGET/ so that the test command's regression run
# keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
lSeconds="${1:-300}"
shift || true
scripts/install-deps.sh test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
lBin=build/fuzz/bin
lWork=build/fuzz/Tests/Fuzz
mkdir -p "${lWork}/artifacts"
if [ $# -eq 0 ]; then
  set -- $(cd Tests/Fuzz && ls ./*Fuzzer.cpp | sed 's|^\./||; s|\.cpp$||')
fi
lFailed=()
for lTarget in "$@"; do
  echo "== ${lTarget}: ${lSeconds} s"
  mkdir -p "${lWork}/found/${lTarget}"
  if ! "${lBin}/${lTarget}" -max_total_time="${lSeconds}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="${lWork}/artifacts/${lTarget}-" "${lWork}/found/${lTarget}" "Tests/Fuzz/corpus/${lTarget}"; then
    lFailed+=("${lTarget}")
  fi
done
if [ ${#lFailed[@]} -gt 0 ]; then
  echo "Failed: ${lFailed[*]} (inputs in ${lWork}/artifacts)"
  exit 1
fi
echo "No target failed."
