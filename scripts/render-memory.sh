#!/usr/bin/env bash
# Peak resident memory of the render tool on a long input: a generated one-hour 96 kHz stereo
# 32-bit float WAV (2.6 GiB, made here and removed afterwards, never committed) rendered to a float
# WAV (past 2 GiB), to FLAC, and looped to two hours into a WAV that becomes RF64 past 4 GiB, each
# measured with /usr/bin/time. The streaming tool's goal is under 64 MiB per job whatever the length.
#
#   scripts/render-memory.sh [--tool PATH/kelvane-render] [--minutes N] [--keep]
#
# Figures go to stdout and to build/render-memory/results.txt; exit status 1 when a render fails,
# an output's length is wrong, or a peak passes the goal.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="$root/build/release/kelvane-render"
minutes=60
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: scripts/render-memory.sh [--tool PATH] [--minutes N] [--keep]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "render tool not found: $tool (build the kelvane-render target)" >&2; exit 2; }
[ -x /usr/bin/time ] || "$root/scripts/install-packages.sh" render-memory time

out="$root/build/render-memory"
mkdir -p "$out"
results="$out/results.txt"
: > "$results"
goal_kib=$(( 64 * 1024 ))
rate=96000
input="$out/input-${minutes}min-96k.wav"
[ "$keep" = 1 ] || trap 'rm -f "$out"/*.wav "$out"/*.flac' EXIT

# The input: a one-second pattern (a sweep and noise, different in each channel) repeated, as raw
# float samples behind a WAV header, written a second at a time.
python3 - "$input" "$rate" "$minutes" <<'PY'
import math, random, struct, sys
path, rate, minutes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
frames = rate * 60 * minutes
rnd = random.Random(3)
second = bytearray()
for i in range(rate):
    t = i / rate
    l = 0.4 * math.sin(2 * math.pi * (50 + 5000 * t) * t) + 0.05 * rnd.uniform(-1, 1)
    r = 0.3 * math.sin(2 * math.pi * 440 * t) + 0.05 * rnd.uniform(-1, 1)
    second += struct.pack('<ff', l, r)
data = frames * 8
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', min(0xffffffff, 4 + 26 + 8 + data)) + b'WAVE')
    f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 3, 2, rate, rate * 8, 8, 32))
    f.write(b'data' + struct.pack('<I', data))
    for _ in range(60 * minutes):
        f.write(second)
PY

status=0
measure() {
  local label="$1" expected_frames="$2"; shift 2
  local log="$out/time.txt"
  /usr/bin/time -f '%M %e' -o "$log" "$tool" "$@" > "$out/tool.txt" 2>&1 || { echo "$label: render failed: $(cat "$out/tool.txt")" | tee -a "$results"; status=1; return; }
  read -r kib seconds < "$log"
  echo "$label: peak resident $(( kib / 1024 )) MiB ($kib KiB), ${seconds} s, output $(stat -c %s "${@:2:1}" 2>/dev/null || echo 0) bytes" | tee -a "$results"
  [ "$kib" -le "$goal_kib" ] || { echo "$label: above the goal of $(( goal_kib / 1024 )) MiB" | tee -a "$results"; status=1; }
  if [ -n "$expected_frames" ]; then
    local frames
    frames="$(python3 - "${@:2:1}" <<'PY'
import sys, ctypes, ctypes.util
lib = ctypes.CDLL(ctypes.util.find_library('sndfile'))
class Info(ctypes.Structure):
    _fields_ = [('frames', ctypes.c_int64), ('samplerate', ctypes.c_int), ('channels', ctypes.c_int),
                ('format', ctypes.c_int), ('sections', ctypes.c_int), ('seekable', ctypes.c_int)]
lib.sf_open.restype = ctypes.c_void_p
info = Info()
h = lib.sf_open(sys.argv[1].encode(), 0x10, ctypes.byref(info))
print(info.frames if h else -1, hex(info.format))
PY
)"
    echo "$label: frames and format read back: $frames (expected $expected_frames)" | tee -a "$results"
    [ "${frames%% *}" = "$expected_frames" ] || status=1
  fi
}

frames=$(( rate * 60 * minutes ))
measure "float WAV, ${minutes} min" "$frames" "$input" "$out/out.wav"
rm -f "$out/out.wav"
measure "FLAC 24-bit, ${minutes} min" "$frames" "$input" "$out/out.flac"
rm -f "$out/out.flac"
measure "float WAV looped to $(( 2 * minutes )) min (RF64 past 4 GiB)" "$(( 2 * frames ))" "$input" "$out/out.wav" --duration $(( 120 * minutes ))
exit $status
