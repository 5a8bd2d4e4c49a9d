#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a scratch root and checks
# that every part lands where a Linux host looks for it.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb="$(ls "$scratch"/out/qn-kelvane_*.deb)"
dpkg-deb -x "$deb" "$scratch/root"

fail=0
check() { if [ -e "$scratch/root/$1" ]; then echo "ok   $1"; else echo "MISSING $1"; fail=1; fi; }
check "usr/lib/vst3/QN Kelvane.vst3/Contents/x86_64-linux/QN Kelvane.so"
check "usr/lib/vst3/QN Kelvane.vst3/Contents/Resources/moduleinfo.json"
check "usr/lib/lv2/QN Kelvane.lv2/manifest.ttl"
check "usr/lib/lv2/QN Kelvane.lv2/dsp.ttl"
check "usr/lib/lv2/QN Kelvane.lv2/libQN Kelvane.so"
check "usr/bin/qn-kelvane"
check "usr/bin/kelvane-render"
check "usr/share/doc/qn-kelvane/copyright"
check "usr/share/doc/qn-kelvane/OFL-Inter.txt"

[ -x "$scratch/root/usr/bin/kelvane-render" ] || { echo "kelvane-render is not executable"; fail=1; }
dpkg-deb -f "$deb" Package | grep -qx qn-kelvane || { echo "wrong package name"; fail=1; }
dpkg-deb -f "$deb" Version | grep -qx 1.0.0 || { echo "wrong version"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no shared-library dependencies recorded"; fail=1; }

# The packaged render tool runs from its installed place.
"$scratch/root/usr/bin/kelvane-render" --make-demo "$scratch/demo.wav"
"$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.wav" --block 1024
[ -s "$scratch/out.wav" ] || { echo "render from the package failed"; fail=1; }
exit $fail
