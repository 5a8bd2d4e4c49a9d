#!/usr/bin/env bash
# Instructions per stereo sample counted by callgrind (repeatable where wall time is not): the
# 48 kHz default cases and the driven settings (every factory preset and HOT at 0.9 on the
# music-level programme). Prints one line per case: "<case> <instructions per stereo sample>", and
# writes the stages of each case to <output folder>/stages.<case>.txt ("<stage>\t<instructions per
# stereo sample>", by bench/callgrind-stages.py) and all of them to <output folder>/stages.txt
# ("<case>\t<stage>\t<instructions per stereo sample>", the form of bench/callgrind-before.txt).
#   bench/callgrind.sh <folder holding kelvane_bench_callgrind> [output folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:?usage: callgrind.sh <bench binary folder> [output folder]}/kelvane_bench_callgrind"
out="${2:-$(dirname "$bin")}"
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
command -v python3 >/dev/null && command -v addr2line >/dev/null \
  || { echo "callgrind.sh: python3 and addr2line are needed for the stages" >&2; exit 1; }
[ -x "$bin" ] || { echo "callgrind.sh: $bin not built" >&2; exit 1; }
# valgrind runs no AVX-512: the dispatch is held to the avx2 build unless told otherwise.
export KELVANE_ISA="${KELVANE_ISA:-avx2}"
mkdir -p "$out"
: >"$out/stages.txt"

count() {
  local name="$1"; shift
  local file="$out/callgrind.$name.out"
  local samples
  samples="$(valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$file" --toggle-collect=kelvane_measured_blocks \
      "$bin" "$@" 2>/dev/null | awk '/^samples/ {print $2}')"
  local ir
  ir="$(awk '/^summary:/ {print $2}' "$file")"
  [ -n "$samples" ] && [ -n "$ir" ] || { echo "callgrind.sh: no count for $name" >&2; exit 1; }
  python3 "$here/callgrind-stages.py" "$file" "$samples" "$bin" >"$out/stages.$name.txt"
  awk -v n="$name" '{ print n "\t" $0 }' "$out/stages.$name.txt" >>"$out/stages.txt"
  awk -v n="$name" -v ir="$ir" -v s="$samples" 'BEGIN { printf "%s %.0f\n", n, ir / s }'
}

count processor-48k-tape-in processor 48000 1 512
count processor-48k-tape-out processor 48000 0 512
count engine-48k-tape-in engine 48000 1 512
count driven-init processor 48000 1 512 0
count driven-trim-crunch processor 48000 1 512 1
count driven-fader-heat processor 48000 1 512 2
count driven-desk-only processor 48000 1 512 3
count driven-hot09 processor 48000 1 512 4
