#!/usr/bin/env bash
# Regenerates every figure of the manual in docs/figures/ from the real engine: builds the
# figure-data tool (kelvane-plotdata), lets it render the measurement data and the editor pictures,
# then draws the plots with Debian's matplotlib. Installs python3-matplotlib and python3-numpy when
# they are missing; the normal build needs neither.
# Usage: docs/make-figures.sh [BUILD_DIR]   (default: build/release, configured if new)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
figures="$root/docs/figures"

"$root/scripts/install-packages.sh" make-figures python3-matplotlib python3-numpy

# An existing build folder keeps its configuration; a new one is configured for Release.
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/scripts/bootstrap.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target kelvane-plotdata -j"$(nproc)"

data="$build/figure-data"
rm -rf "$data"
"$build/kelvane-plotdata" "$data" "$figures"
# Debian's interpreter, which sees the python3-matplotlib and python3-numpy packages.
/usr/bin/python3 "$root/docs/plot_figures.py" "$data" "$figures"
echo "make-figures: figures written to $figures"
