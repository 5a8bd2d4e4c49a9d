#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds Release into build/release, installs the VST3,
# LV2 and CLAP plug-ins into ~/.vst3, ~/.lv2 and ~/.clap and renders the demo clip through the
# plug-in with its default settings.
#
#   scripts/build.sh --arch arm64   the same products for 64-bit ARM Linux, cross-compiled into
#                                   build/arm64 (cmake/toolchain-aarch64-linux-gnu.cmake); nothing is
#                                   installed on this machine, and the demo clip is rendered by the
#                                   arm64 render tool in the emulator (qemu-aarch64)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

if [ "${1:-}" = "--arch" ]; then
  [ "${2:-}" = "arm64" ] || { echo "build.sh: unknown architecture '${2:-}' (arm64 is the one cross build)" >&2; exit 2; }
  build="$root/build/arm64"
  "$root/scripts/bootstrap.sh" --arch arm64
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake"
  cmake --build "$build" --target kelvane_bundles kelvane_clap_bundle kelvane_core_Standalone kelvane-render \
    kelvane_render_man -j"$(nproc)"
  run=(qemu-aarch64)
  mkdir -p "$build/demo"
  "${run[@]}" "$build/kelvane-render" --make-demo "$build/demo/demo-input.wav"
  "${run[@]}" "$build/kelvane-render" "$build/demo/demo-input.wav" "$build/demo/demo-rendered.wav"
  echo "VST3 bundle:   $build/vst3/QN Kelvane.vst3 (Contents/aarch64-linux)"
  echo "LV2 bundle:    $build/lv2/QN Kelvane.lv2"
  echo "CLAP bundle:   $build/clap/QN Kelvane.clap"
  echo "Standalone:    $build/kelvane_core_artefacts/Release/Standalone/QN Kelvane"
  echo "Render tool:   $build/kelvane-render"
  echo "Rendered demo: $build/demo/demo-rendered.wav (by the arm64 render tool in qemu-aarch64)"
  echo "Debian package: cd build/arm64 && cpack -G DEB"
  exit 0
fi

"$root/scripts/bootstrap.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
# Everything the Debian package holds (cmake/Packaging.cmake): the bundles, the standalone, the
# render tool and its manual page, so `cpack -G DEB` works right after this script.
cmake --build "$build" --target kelvane_product -j"$(nproc)"

bundle="$build/vst3/QN Kelvane.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/QN Kelvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
lv2="$build/lv2/QN Kelvane.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/QN Kelvane.lv2"
cp -R "$lv2" "$HOME/.lv2/"
clap="$build/clap/QN Kelvane.clap"
mkdir -p "$HOME/.clap"
rm -f "$HOME/.clap/QN Kelvane.clap"
cp "$clap" "$HOME/.clap/"

demo_in="$build/demo/demo-input.wav"
demo_out="$build/demo/demo-rendered.wav"
mkdir -p "$build/demo"
"$build/kelvane-render" --make-demo "$demo_in"
"$build/kelvane-render" "$demo_in" "$demo_out"

echo "VST3 bundle:   $HOME/.vst3/QN Kelvane.vst3 (also $bundle)"
echo "LV2 bundle:    $HOME/.lv2/QN Kelvane.lv2"
echo "CLAP bundle:   $HOME/.clap/QN Kelvane.clap"
echo "Standalone:    $build/kelvane_core_artefacts/Release/Standalone/QN Kelvane"
echo "Rendered demo: $demo_out"
