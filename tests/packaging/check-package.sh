#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a scratch root and checks
# that every part lands where a Linux host looks for it. The package of the arm64 cross build
# (build/arm64) is checked the same way, its render tool run in the emulator (qemu-aarch64).
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb="$(ls "$scratch"/out/qn-kelvane_*.deb)"
dpkg-deb -x "$deb" "$scratch/root"

# The package's architecture names the VST3 bundle's binary folder, the machine of every binary
# in it and how this machine runs its programs.
arch="$(dpkg-deb -f "$deb" Architecture)"
case "$arch" in
  amd64) vst3_arch=x86_64-linux machine="X86-64" triplet=x86_64-linux-gnu run=() ;;
  arm64) vst3_arch=aarch64-linux machine="AArch64" triplet=aarch64-linux-gnu run=(qemu-aarch64) ;;
  *) echo "unexpected package architecture $arch"; exit 1 ;;
esac
[ "$(basename "$deb")" = "qn-kelvane_1.0.0_$arch.deb" ] || { echo "unexpected package file name $(basename "$deb")"; exit 1; }

fail=0
check() { if [ -e "$scratch/root/$1" ]; then echo "ok   $1"; else echo "MISSING $1"; fail=1; fi; }
check "usr/lib/vst3/QN Kelvane.vst3/Contents/$vst3_arch/QN Kelvane.so"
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
  readelf -h "$file" | grep -q "Machine:.*$machine" || { echo "not a $machine binary: ${file#"$scratch/root/"}"; fail=1; }
  # Every library it needs is one of the package architecture's own (Debian's multiarch folders).
  while read -r needed; do
    found=""
    for dir in "/lib/$triplet" "/usr/lib/$triplet" "/usr/$triplet/lib"; do
      [ -e "$dir/$needed" ] && { found="$dir/$needed"; break; }
    done
    if [ -z "$found" ] || ! readelf -h "$(readlink -f "$found")" | grep -q "Machine:.*$machine"; then
      echo "${file#"$scratch/root/"} needs $needed, not found as a $machine library"
      fail=1
    fi
  done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done < <(find "$scratch/root" -type f -print0)
[ "$elf_count" -ge 5 ] || { echo "expected at least 5 binaries in the package, found $elf_count"; fail=1; }

[ -x "$scratch/root/usr/bin/kelvane-render" ] || { echo "kelvane-render is not executable"; fail=1; }
dpkg-deb -f "$deb" Package | grep -qx qn-kelvane || { echo "wrong package name"; fail=1; }
dpkg-deb -f "$deb" Version | grep -qx 1.0.0 || { echo "wrong version"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no shared-library dependencies recorded"; fail=1; }
# The render tool reads and writes audio files through the system's libsndfile.
dpkg-deb -f "$deb" Depends | grep -q libsndfile1 || { echo "libsndfile1 is not among the dependencies"; fail=1; }

# The packaged render tool runs from its installed place.
"${run[@]}" "$scratch/root/usr/bin/kelvane-render" --make-demo "$scratch/demo.wav"
"${run[@]}" "$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.wav" --block 1024
[ -s "$scratch/out.wav" ] || { echo "render from the package failed"; fail=1; }
"${run[@]}" "$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.flac" --bits 16
[ -s "$scratch/out.flac" ] || { echo "FLAC render from the package failed"; fail=1; }
"${run[@]}" "$scratch/root/usr/bin/kelvane-render" "$scratch/demo.wav" "$scratch/out.ogg"
[ -s "$scratch/out.ogg" ] || { echo "Ogg Vorbis render from the package failed"; fail=1; }
exit $fail
