#!/usr/bin/env bash
# Instructions per stereo sample of an arm64 cross build (build/arm64 configured with
# -DKELVANE_BUILD_BENCH=ON), counted in the emulator: qemu-aarch64 runs the instruction-count
# workload (kelvane_bench_callgrind, the one callgrind runs on x86) with a plugin of our own
# (bench/qemu-insn-count.c, built here for the build machine) that counts every guest instruction
# executed inside kelvane_measured_blocks and what it calls, as callgrind's --toggle-collect does.
# Prints "<case> <build> <instructions per stereo sample>" for the default settings and HOT at 0.9,
# each with the baseline and the neonfma build.
#   bench/qemu-count.sh <folder holding the arm64 kelvane_bench_callgrind> [output folder]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:?usage: qemu-count.sh <arm64 bench binary folder> [output folder]}/kelvane_bench_callgrind"
out="${2:-$(dirname "$bin")/qemu-count}"
command -v qemu-aarch64 >/dev/null || { echo "qemu-count.sh: qemu-aarch64 (qemu-user) is not installed" >&2; exit 1; }
[ -x "$bin" ] || { echo "qemu-count.sh: $bin not built" >&2; exit 1; }
file -L "$bin" | grep -q aarch64 || { echo "qemu-count.sh: $bin is not an arm64 program" >&2; exit 1; }
mkdir -p "$out"
plugin="$out/qemu-insn-count.so"
cc -O2 -shared -fPIC -fvisibility=hidden -o "$plugin" "$here/qemu-insn-count.c"

count() {
  local name="$1" isa="$2"; shift 2
  local file="$out/count.$name.$isa.txt"
  local samples
  samples="$(KELVANE_ISA="$isa" qemu-aarch64 \
      -plugin "$plugin,symbol=kelvane_measured_blocks,out=$file" "$bin" "$@" | awk '/^samples/ {print $2}')"
  local n
  n="$(awk '/^instructions/ {print $2}' "$file")"
  [ -n "$samples" ] && [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "qemu-count.sh: no count for $name ($isa)" >&2; exit 1; }
  awk -v c="$name" -v b="$isa" -v n="$n" -v s="$samples" 'BEGIN { printf "%s %s %.0f\n", c, b, n / s }'
}

for isa in baseline neonfma; do
  count processor-48k-tape-in "$isa" processor 48000 1 512
  count driven-hot09 "$isa" processor 48000 1 512 4
done
