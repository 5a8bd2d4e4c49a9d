#!/usr/bin/env bash
# Long render soak: varied audio with parameter sweeps and factory preset changes through the
# render tool, at 44.1 and 96 kHz. Each rate is rendered twice with the same seed; the script
# checks that the output is finite, bounded and identical between the two runs, and that the
# process's memory stays flat (resident size sampled every few seconds after a warm-up).
#
#   scripts/soak.sh [--minutes N] [--tool PATH/kelvane-render] [--seed N]
#
# Defaults: 60 minutes of audio per rate, the render tool of build/release (built when missing).
# Figures go to stdout and to build/soak/results.txt. Exit status is non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
minutes=60
tool=""
seed=20260101
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    *) echo "usage: scripts/soak.sh [--minutes N] [--tool PATH] [--seed N]" >&2; exit 2 ;;
  esac
done

if [ -z "$tool" ]; then
  tool="$root/build/release/kelvane-render"
  if [ ! -x "$tool" ]; then
    "$root/scripts/bootstrap.sh"
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$root/build/release" --target kelvane-render -j"$(nproc)"
  fi
fi

out="$root/build/soak"
mkdir -p "$out"
results="$out/results.txt"
seconds=$(( minutes * 60 ))
bound=8.0          # no input drives the output amplifier beyond its rails, far below this
rss_slack_kib=1024 # allowed growth of the resident size after the warm-up

# A one-minute input of varied material, as 32-bit float stereo WAV: chords, a sine sweep over the
# whole band, noise bursts, silence, a full-scale square, DC, single-sample impulses, denormal-sized
# samples and a loud passage.
make_input() {
  python3 - "$1" "$2" <<'PY'
import math, random, struct, sys
path, rate = sys.argv[1], int(sys.argv[2])
n = 60 * rate
rnd = random.Random(7)
samples = []
for i in range(n):
    t = i / rate
    seg = int(t // 5) % 12
    if seg == 0:   # chords
        l = sum(0.15 * math.sin(2 * math.pi * f * t) for f in (220.0, 261.63, 329.63)); r = l
    elif seg == 1: # logarithmic sweep 20 Hz ... 20 kHz
        f = 20.0 * (1000.0 ** ((t % 5) / 5)); l = r = 0.5 * math.sin(2 * math.pi * f * t)
    elif seg == 2: # noise bursts
        l = r = (rnd.uniform(-0.8, 0.8) if int(t * 8) % 2 == 0 else 0.0)
    elif seg == 3: l = r = 0.0
    elif seg == 4: l = r = (1.0 if int(t * 110) % 2 == 0 else -1.0)
    elif seg == 5: l = r = 1.0
    elif seg == 6: l = r = (1.0 if i % (rate // 3) == 0 else 0.0)
    elif seg == 7: l = r = (1e-40 if i % 2 == 0 else -1e-40)
    elif seg == 8: l = r = 0.95 * math.sin(2 * math.pi * 55.0 * t) + 0.05 * math.sin(2 * math.pi * 7000.0 * t)
    elif seg == 9: l, r = 0.7 * math.sin(2 * math.pi * 440.0 * t), 0.0
    elif seg == 10: l = r = -1.0
    else: l = r = 0.25 * math.sin(2 * math.pi * 1000.0 * t) * (1.0 + math.sin(2 * math.pi * 0.5 * t))
    samples.append(struct.pack('<ff', l, r))
data = b''.join(samples)
fmt = struct.pack('<HHIIHH', 3, 2, rate, rate * 8, 8, 32)
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
    f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
    f.write(b'data' + struct.pack('<I', len(data)) + data)
PY
}

# Runs one render in the background and samples its resident size; prints the stats line, then
# "rss_after_warmup_kib=... rss_max_kib=...".
render_sampled() {
  local input="$1" log="$2"
  local -a cmd=(nice "$tool" "$input" - --stats --seed "$seed" --duration "$seconds" --block 512
                --automate inputGain=11 --automate lowGain=17 --automate highGain=23 --automate outputLevel=29
                --automate gainMode=41 --automate tapeIn=53 --automate autoGain=61 --automate bypass=97
                --preset-every 37)
  "${cmd[@]}" > "$log.stats" 2> "$log.err" &
  local pid=$! start=$SECONDS warm="" max=0
  while kill -0 "$pid" 2>/dev/null; do
    local rss
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      if [ -z "$warm" ] && [ $(( SECONDS - start )) -ge 20 ]; then warm=$rss; fi
      if [ -n "$warm" ] && [ "$rss" -gt "$max" ]; then max=$rss; fi
      echo "$(( SECONDS - start )) $rss" >> "$log.rss"
    fi
    sleep 5
  done
  wait "$pid" || { echo "render failed: $(cat "$log.err")" >&2; return 1; }
  echo "$(cat "$log.stats") rss_after_warmup_kib=${warm:-0} rss_max_kib=$max seconds=$(( SECONDS - start ))"
}

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$2"; }

failed=0
{
  echo "soak $(date -u +%FT%TZ): $minutes min of audio per rate, seed $seed, tool $tool"
  printf '%-7s %-12s %-9s %-9s %-18s %-10s %-10s %-10s %s\n' rate samples nonfinite peak hash rss_warm rss_max maxrss wall_s
} | tee -a "$results"

for rate in 44100 96000; do
  input="$out/input-$rate.wav"
  [ -f "$input" ] || make_input "$input" "$rate"
  rm -f "$out"/run-$rate-*.rss
  # The two same-seed runs go side by side.
  render_sampled "$input" "$out/run-$rate-a" > "$out/run-$rate-a.line" &
  a=$!
  render_sampled "$input" "$out/run-$rate-b" > "$out/run-$rate-b.line" &
  b=$!
  wait "$a" || failed=1
  wait "$b" || failed=1
  for run in a b; do
    line="$(cat "$out/run-$rate-$run.line")"
    printf '%-7s %-12s %-9s %-9s %-18s %-10s %-10s %-10s %s\n' "$rate" "$(field samples "$line")" \
      "$(field nonfinite "$line")" "$(field peak "$line")" "$(field hash "$line")" \
      "$(field rss_after_warmup_kib "$line")" "$(field rss_max_kib "$line")" "$(field maxrss_kib "$line")" \
      "$(field seconds "$line")" | tee -a "$results"
    nonfinite="$(field nonfinite "$line")"; peak="$(field peak "$line")"
    warm="$(field rss_after_warmup_kib "$line")"; max="$(field rss_max_kib "$line")"
    samples="$(field samples "$line")"
    [ "$samples" = "$(( seconds * rate ))" ] || { echo "FAIL $rate/$run: $samples samples" | tee -a "$results"; failed=1; }
    [ "$nonfinite" = "0" ] || { echo "FAIL $rate/$run: non-finite output" | tee -a "$results"; failed=1; }
    awk -v p="$peak" -v b="$bound" 'BEGIN { exit !(p < b) }' || { echo "FAIL $rate/$run: peak $peak" | tee -a "$results"; failed=1; }
    if [ "${warm:-0}" -gt 0 ] && [ $(( max - warm )) -gt "$rss_slack_kib" ]; then
      echo "FAIL $rate/$run: resident size grew from $warm to $max KiB" | tee -a "$results"; failed=1
    fi
  done
  ha="$(field hash "$(cat "$out/run-$rate-a.line")")"; hb="$(field hash "$(cat "$out/run-$rate-b.line")")"
  [ -n "$ha" ] && [ "$ha" = "$hb" ] || { echo "FAIL $rate: same seed, different output ($ha vs $hb)" | tee -a "$results"; failed=1; }
done

if [ "$failed" -ne 0 ]; then
  echo "soak: FAILED" | tee -a "$results"
  exit 1
fi
echo "soak: passed" | tee -a "$results"
