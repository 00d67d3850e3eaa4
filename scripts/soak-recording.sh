#!/usr/bin/env bash
# Long-recording soak: lxview records the virtual camera until the file is
# past a size limit (4.5 GiB by default, beyond 32-bit file offsets) and
# past a length of media time (an hour by default, beyond 32-bit times in the
# file's 100-ns time scale), stops cleanly, and the file is checked with
# ffprobe and ffmpeg: its size and duration, every packet, and the last
# seconds decoded from the far end of the file. Not part of CI: it runs for
# the whole length it is given. The file is removed afterwards unless --keep.
#
#   scripts/soak-recording.sh [--layout fragmented|standard] [--size BYTES]
#                             [--seconds S] [--bitrate BITS] [--folder DIR]
#                             [--lxview PATH] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."

lLayout=fragmented
lSize=$((4608 * 1024 * 1024))
lSeconds=3660
lBitrate=11000000
lFolder="${TMPDIR:-/tmp}"
lLxView=build/release/bin/lxview
lKeep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --layout) lLayout="$2"; shift 2 ;;
    --size) lSize="$2"; shift 2 ;;
    --seconds) lSeconds="$2"; shift 2 ;;
    --bitrate) lBitrate="$2"; shift 2 ;;
    --folder) lFolder="$2"; shift 2 ;;
    --lxview) lLxView="$2"; shift 2 ;;
    --keep) lKeep=1; shift ;;
    *) echo "soak-recording: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "${lLxView}" ] || { echo "soak-recording: ${lLxView} is not built (cmake --build --preset release)" >&2; exit 2; }

lFile="${lFolder}/lxview-soak-$$-${lLayout}.mp4"
lLog="${lFolder}/lxview-soak-$$-${lLayout}.log"
cleanup() {
  if [ "${lKeep}" -eq 0 ]; then rm -f "${lFile}"; fi
}
trap cleanup EXIT

# Noise keeps the encoder at the asked bit rate. The virtual camera needs no
# network; the run still gets a private one, so that nothing is looked for
# beyond this machine.
echo "soak-recording: ${lLayout} layout to ${lFile}, until ${lSize} bytes and ${lSeconds} s"
unshare -n "${lLxView}" --width 640 --height 480 --frame-rate 30 --pattern PseudoRandom \
  --record "${lFile}" --record-frames all --bitrate "${lBitrate}" --mp4-layout "${lLayout}" \
  --status-period 60 --duration $((lSeconds + 86400)) > "${lLog}" 2>&1 &
lPid=$!
lStart=$(date +%s)
while kill -0 "${lPid}" 2> /dev/null; do
  sleep 10
  lNow=$(( $(date +%s) - lStart ))
  lBytes=$(stat -c %s "${lFile}" 2> /dev/null || echo 0)
  if [ "${lBytes}" -ge "${lSize}" ] && [ "${lNow}" -ge "${lSeconds}" ]; then
    kill -INT "${lPid}"
    break
  fi
done
lStatus=0
wait "${lPid}" || lStatus=$?
lElapsed=$(( $(date +%s) - lStart ))
tail -n 4 "${lLog}"
rm -f "${lLog}"
[ "${lStatus}" -eq 0 ] || { echo "soak-recording: lxview ended with status ${lStatus}" >&2; exit 1; }

lBytes=$(stat -c %s "${lFile}")
lDuration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "${lFile}")
lPackets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
  -of csv=p=0 "${lFile}")
lLastPts=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "${lFile}" | tail -n 1)
# The last seconds lie beyond 4 GiB: decoding them checks the offsets that
# lead there.
lTailErrors=$(ffmpeg -v error -sseof -10 -i "${lFile}" -f null - 2>&1 | wc -l)
echo "soak-recording: ${lElapsed} s of recording, ${lBytes} bytes, duration ${lDuration} s," \
  "${lPackets} packets, last packet at ${lLastPts} s, ${lTailErrors} decoding errors in the last 10 s"
lOk=1
[ "${lBytes}" -gt 4294967296 ] || { echo "soak-recording: the file did not pass 4 GiB" >&2; lOk=0; }
awk -v d="${lDuration}" -v s="${lSeconds}" 'BEGIN { exit !(d + 0 >= s - 60) }' ||
  { echo "soak-recording: the file's duration ${lDuration} s is short of ${lSeconds} s" >&2; lOk=0; }
awk -v d="${lDuration}" -v p="${lLastPts}" 'BEGIN { exit !(p + 1 >= d - 1 && p <= d) }' ||
  { echo "soak-recording: the last packet (${lLastPts} s) does not end the file (${lDuration} s)" >&2; lOk=0; }
[ "${lTailErrors}" -eq 0 ] || { echo "soak-recording: the end of the file does not decode" >&2; lOk=0; }
[ "${lOk}" -eq 1 ] && echo "soak-recording: OK"
[ "${lOk}" -eq 1 ]
