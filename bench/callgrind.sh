#!/usr/bin/env bash
# Instructions per stereo sample of the 48 kHz default case, counted by callgrind (repeatable where
# wall time is not). Prints one line per case: "<case> <instructions per stereo sample>".
#   bench/callgrind.sh <folder holding kelvane_bench_callgrind> [output folder]
set -euo pipefail
bin="${1:?usage: callgrind.sh <bench binary folder> [output folder]}/kelvane_bench_callgrind"
out="${2:-$(dirname "$bin")}"
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
[ -x "$bin" ] || { echo "callgrind.sh: $bin not built" >&2; exit 1; }
mkdir -p "$out"

count() {
  local name="$1"; shift
  local file="$out/callgrind.$name.out"
  local samples
  samples="$(valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect=kelvane_measured_blocks \
      "$bin" "$@" 2>/dev/null | awk '/^samples/ {print $2}')"
  local ir
  ir="$(awk '/^summary:/ {print $2}' "$file")"
  [ -n "$samples" ] && [ -n "$ir" ] || { echo "callgrind.sh: no count for $name" >&2; exit 1; }
  awk -v n="$name" -v ir="$ir" -v s="$samples" 'BEGIN { printf "%s %.0f\n", n, ir / s }'
}

count processor-48k-tape-in processor 48000 1 512
count processor-48k-tape-out processor 48000 0 512
count engine-48k-tape-in engine 48000 1 512
