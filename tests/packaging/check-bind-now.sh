#!/usr/bin/env bash
# The plug-in binaries bind every imported symbol when they are loaded (linked with -z now): their
# dynamic sections carry BIND_NOW or the NOW flag in FLAGS_1. Without it the dynamic linker binds
# a library function (the maths library's log, say) at its first call, which for the processing
# code happens on the host's audio thread.
#
#   check-bind-now.sh BUILD_DIR STANDALONE
set -euo pipefail
build="$1"
standalone="$2"
shopt -s nullglob
vst3=("$build/vst3/QN Kelvane.vst3/Contents/"*-linux/"QN Kelvane.so")
[ ${#vst3[@]} -gt 0 ] || vst3=("$build/vst3/QN Kelvane.vst3/Contents/<arch>-linux/QN Kelvane.so")

fail=0
for binary in "${vst3[@]}" "$build/lv2/QN Kelvane.lv2/libQN Kelvane.so" "$standalone"; do
  if [ ! -f "$binary" ]; then
    echo "MISSING $binary"
    fail=1
    continue
  fi
  dynamic="$(readelf -d "$binary")"
  if grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW([[:space:]]|$)' <<<"$dynamic"; then
    echo "ok   $(basename "$binary")"
  else
    echo "binds lazily: $binary"
    fail=1
  fi
done
exit $fail
