#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs every test, then does the same with ThreadSanitizer, then with Clang,
# whose build checks the lock annotations (-Wthread-safety), then builds the
# libFuzzer targets (clang) and runs each over its seed corpus and a short,
# fixed number of mutations, and last builds the Python package in a venv
# and runs its tests (scripts/test-python.sh); every stage runs, and the run
# ends with a summary of them all. Called by the README's test command and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
lJobs="$(nproc)"

# Every stage runs, whatever the ones before it came to; the run ends with one
# summary of them all (and the tests that failed) and fails if any stage did.
lLogs="$(mktemp -d)"
trap 'rm -rf "${lLogs}"' EXIT
lSummary=""
lStatus=0
Stage() {
  local lName="$1"
  shift
  echo "== ${lName}"
  local lResult="passed"
  if ! "$@" 2>&1 | tee "${lLogs}/${lName}.log"; then
    lResult="FAILED"
    lStatus=1
  fi
  local lCount
  lCount="$(grep -aE '[0-9]+% tests passed|[0-9]+ (passed|failed)' "${lLogs}/${lName}.log" | tail -1 | tr -d '=' || true)"
  lSummary+="$(printf '%-8s %-7s %s' "${lName}" "${lResult}" "${lCount}")"$'\n'
  lSummary+="$(sed -n '/The following tests FAILED:/,/^[^[:space:]]/p' "${lLogs}/${lName}.log" | grep -a $'^\t' || true)"
  [[ "${lSummary}" == *$'\n' ]] || lSummary+=$'\n'
}
Preset() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "${lJobs}" && ctest --preset "$1" -j "${lJobs}"
}
for lPreset in asan tsan clang fuzz; do
  Stage "${lPreset}" Preset "${lPreset}"
done
# the Python package, built in a venv, and its tests
Stage python scripts/test-python.sh

echo "== summary"
printf '%s' "${lSummary}"
exit "${lStatus}"
