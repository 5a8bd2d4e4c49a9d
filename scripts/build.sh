#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds Release into build/release, installs the VST3,
# LV2 and CLAP plug-ins into ~/.vst3, ~/.lv2 and ~/.clap and renders the demo clip through the
# plug-in with its default settings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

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
