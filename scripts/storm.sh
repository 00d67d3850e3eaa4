#!/usr/bin/env bash
# Runs the control storms (the pipeline, display thread and state manager
# driven from several threads at once over the virtual camera) for longer
# than the test command does: LX_STORM_SCALE times as many calls, under the
# sanitizer builds that exist. Where the build has the Aravis backend, the
# storm over Aravis's fake GigE Vision camera runs too (its program enters a
# private network namespace of its own).
#
#   scripts/storm.sh [SCALE] [PRESET...]     default: 50 asan tsan
set -euo pipefail
cd "$(dirname "$0")/.."
scale="${1:-50}"
shift || true
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(asan tsan)
fi
# As the test command has it: what uninstrumented libraries (Aravis, GLib)
# do inside themselves is not ThreadSanitizer's to watch.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/Tests/tsan.supp halt_on_error=1}"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  tests=(LxVirtualCamera_PipelineControlTest LxAppUtils_ControlStormTest)
  if cmake --build --preset "$preset" --target help | grep '^LxAravis_AravisControlStormTest:' >/dev/null; then
    tests+=(LxAravis_AravisControlStormTest)
  fi
  cmake --build --preset "$preset" -j "${LX_JOBS:-4}" --target "${tests[@]}"
  for test in "${tests[@]}"; do
    echo "== $preset: $test at scale $scale"
    LX_STORM_SCALE="$scale" "build/$preset/bin/$test"
  done
done
