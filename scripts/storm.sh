#!/usr/bin/env bash
# Runs the control storms (the pipeline, display thread and state manager
# driven from several threads at once over the virtual camera) for longer
# than the test command does: LX_STORM_SCALE times as many calls, under the
# sanitizer builds that exist.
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
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${LX_JOBS:-4}" \
    --target LxAppUtils_ControlStormTest LxVirtualCamera_PipelineControlTest
  for test in LxVirtualCamera_PipelineControlTest LxAppUtils_ControlStormTest; do
    echo "== $preset: $test at scale $scale"
    LX_STORM_SCALE="$scale" "build/$preset/bin/$test"
  done
done
