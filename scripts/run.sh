#!/usr/bin/env bash
# Builds lxview with the install preset and runs it on the built-in virtual
# camera for a few seconds: status lines once per second, then the summary.
# Called by the README's run command; extra arguments go to lxview
# (bash scripts/run.sh --duration 10 --frame-rate 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
# lxview alone: the tests and the benchmarks, and what they need, are not built.
cmake --preset install
cmake --build --preset install --target lxview -j "$(nproc)"
exec build/install/bin/lxview --duration 5 --width 1280 --height 960 --frame-rate 60 \
  --chunks --chunk-overlay --print-overlay --analyze whole "$@"
