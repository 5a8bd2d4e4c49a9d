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
check "usr/lib/clap/QN Kelvane.clap"
check "usr/bin/qn-kelvane"
check "usr/bin/kelvane-render"
check "usr/share/doc/qn-kelvane/copyright"
check "usr/share/doc/qn-kelvane/OFL-Inter.txt"
check "usr/share/man/man1/kelvane-render.1.gz"

# The manual page is the render tool's own help, as a manual page.
man="$scratch/root/usr/share/man/man1/kelvane-render.1.gz"
if [ -e "$man" ]; then
  zcat "$man" > "$scratch/kelvane-render.1"
  grep -q '^\.TH KELVANE-RENDER "1"' "$scratch/kelvane-render.1" || { echo "kelvane-render.1 has no manual page header"; fail=1; }
  grep -q 'out\\-dir' "$scratch/kelvane-render.1" || { echo "kelvane-render.1 does not describe --out-dir"; fail=1; }
fi

# Every binary is stripped: no symbol table left in any ELF file of the package.
elf_count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = "7f454c46" ] || continue
  elf_count=$((elf_count + 1))
  sections="$(readelf -S "$file")"
  if grep -qE '\.symtab|\.debug_info' <<<"$sections"; then
    echo "not stripped: ${file#"$scratch/root/"}"
    fail=1
  fi
done < <(find "$scratch/root" -type f -print0)
[ "$elf_count" -ge 5 ] || { echo "expected at least 5 binaries in the package, found $elf_count"; fail=1; }

[ -x "$scratch/root/usr/bin/kelvane-render" ] || { echo "kelvane-render is not executable"; fail=1; }
dpkg-deb -f "$deb" Package | grep -qx qn-kelvane || { echo "wrong package name"; fail=1; }
dpkg-deb -f "$deb" Version | grep -qx 1.0.0 || { echo "wrong version"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no shared-library dependencies recorded"; fail=1; }
# The render tool reads and writes audio files through the system's libsndfile.
dpkg-deb -f "$deb" Depends | grep -q libsndfile1 || { echo "libsndfile1 is not among the dependencies"; fail=1; }

# The packaged render tool runs from its installed place.
"$scratch/root/usr/bin/kelvane-render" --make-demo "$scratch/demo.wav"
"$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.wav" --block 1024
[ -s "$scratch/out.wav" ] || { echo "render from the package failed"; fail=1; }
"$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.flac" --bits 16
[ -s "$scratch/out.flac" ] || { echo "FLAC render from the package failed"; fail=1; }
"$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.ogg"
[ -s "$scratch/out.ogg" ] || { echo "Ogg Vorbis render from the package failed"; fail=1; }
exit $fail
