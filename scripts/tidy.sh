#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source of a build's
# compile database and fails when it reports anything.
#   scripts/tidy.sh [build directory, default build/asan] [jobs, default nproc]
# The build directory must have been configured (cmake --preset asan).
set -euo pipefail
cd "$(dirname "$0")/.."
lBuild="${1:-build/asan}"
lJobs="${2:-$(nproc)}"
if [ ! -f "${lBuild}/compile_commands.json" ]; then
  echo "tidy.sh: no ${lBuild}/compile_commands.json; configure that build first" >&2
  exit 2
fi
lTidy="$(command -v clang-tidy || command -v clang-tidy-14 || true)"
if [ -z "${lTidy}" ]; then
  echo "tidy.sh: clang-tidy is not installed (scripts/install-deps.sh test)" >&2
  exit 2
fi
lLog="$(mktemp)"
trap 'rm -f "${lLog}"' EXIT
# The database may come from GCC, whose warning options clang does not all know.
python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
  "${lBuild}/compile_commands.json" |
  xargs -P "${lJobs}" -n 4 "${lTidy}" -p "${lBuild}" --quiet --extra-arg=-Wno-unknown-warning-option \
    >"${lLog}" 2>&1 || true
lFindings="$(grep -E ': (warning|error): ' "${lLog}" | sort -u || true)"
if [ -n "${lFindings}" ]; then
  echo "${lFindings}"
  echo "tidy.sh: $(echo "${lFindings}" | wc -l) finding(s)" >&2
  exit 1
fi
echo "tidy.sh: no findings"
