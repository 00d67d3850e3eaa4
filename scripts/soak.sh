#!/usr/bin/env bash
# Runs lxview for a given time at the highest rate the camera gives and
# samples its resident memory, open descriptors and threads every 10 s;
# fails when any of them grows over the run.
#   scripts/soak.sh [SECONDS] [LXVIEW OPTION]...
# SECONDS defaults to 3600. Without options the virtual camera delivers
# 320x240 frames as fast as buffers are queued; give --device ADDRESS (inside
# `unshare -n` for a network camera) and its options to soak a real camera.
# The samples go to build/release/soak.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
lSeconds="${1:-3600}"
shift || true
lPeriod=10
# Growth allowed between the first samples after warm-up and the last ones:
# memory within allocator noise, descriptors and threads not at all.
lWarmup=30
lRssSlackKiB=8192

scripts/install-deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release --target lxview -j "$(nproc)"

if [ $# -eq 0 ]; then
  set -- --width 320 --height 240 --set FrameDelivery=AsFastAsQueued --status-period 10
fi
lCsv=build/release/soak.csv
build/release/bin/lxview --duration "${lSeconds}" "$@" >build/release/soak.log 2>&1 &
lPid=$!
trap 'kill "${lPid}" 2>/dev/null || true' EXIT
echo "seconds,rss_kib,fds,threads" >"${lCsv}"
lStart=$(date +%s)
while kill -0 "${lPid}" 2>/dev/null; do
  lNow=$(( $(date +%s) - lStart ))
  lRss=$(awk '/^VmRSS:/ {print $2}' "/proc/${lPid}/status" 2>/dev/null || true)
  lThreads=$(awk '/^Threads:/ {print $2}' "/proc/${lPid}/status" 2>/dev/null || true)
  lFds=$(ls "/proc/${lPid}/fd" 2>/dev/null | wc -l)
  [ -n "${lRss}" ] && echo "${lNow},${lRss},${lFds},${lThreads}" >>"${lCsv}"
  sleep "${lPeriod}"
done
trap - EXIT
lStatus=0
wait "${lPid}" || lStatus=$?
tail -n 3 build/release/soak.log
if [ "${lStatus}" -ne 0 ]; then
  echo "soak: lxview ended with status ${lStatus} (log: build/release/soak.log)"
  exit 1
fi

# First sample after the warm-up against the highest of the last three.
awk -F, -v warmup="${lWarmup}" -v slack="${lRssSlackKiB}" '
  NR == 1 { next }
  $1 >= warmup && !have { rss0 = $2; fds0 = $3; thr0 = $4; have = 1 }
  { rss[n] = $2; fds[n] = $3; thr[n] = $4; n++ }
  END {
    if (!have || n < 4) { print "soak: too few samples; run longer"; exit 1 }
    for (i = n - 3; i < n; i++) {
      if (rss[i] > rssMax) rssMax = rss[i]; if (fds[i] > fdsMax) fdsMax = fds[i]; if (thr[i] > thrMax) thrMax = thr[i]
    }
    printf "soak: %d samples; resident %d -> %d KiB, descriptors %d -> %d, threads %d -> %d\n",
           n, rss0, rssMax, fds0, fdsMax, thr0, thrMax
    if (rssMax > rss0 + slack + rss0 / 10 || fdsMax > fds0 || thrMax > thr0) { print "soak: growth"; exit 1 }
    print "soak: flat"
  }' "${lCsv}"
