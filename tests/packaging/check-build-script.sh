#!/usr/bin/env bash
# The README's packaging step right after scripts/build.sh: every file the package installs from
# the build tree must be made by the targets scripts/build.sh builds. A scratch tree is configured
# as build.sh configures it (with the Ninja generator, which can list a target's whole graph
# without building anything); each build-tree path the install rules copy must be a file in the
# graph of those targets or a path their commands write.
set -euo pipefail
root="$1"
command -v ninja >/dev/null || { echo "ninja not found (scripts/bootstrap.sh installs ninja-build)"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
build="$scratch/release"

# The targets as build.sh names them: the words after --target up to the next option.
targets="$(awk '/cmake --build/ { on = 0; for (i = 1; i <= NF; i++) { if ($i == "--target") { on = 1; continue }
                                   if ($i ~ /^-/) on = 0; if (on && $i != "\\") print $i } }' "$root/scripts/build.sh")"
[ -n "$targets" ] || { echo "no --target found in scripts/build.sh"; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
# shellcheck disable=SC2086
(cd "$build" && ninja -t graph $targets && ninja -t commands $targets) >"$scratch/graph.txt"

fail=0
count=0
while IFS= read -r path; do
  count=$((count + 1))
  relative="${path#"$build"/}"
  if grep -qF -e "label=\"$relative\"" -e "label=\"$path\"" -e "$path" "$scratch/graph.txt"; then
    echo "ok      $relative"
  else
    echo "MISSING $relative: installed, but not made by building $(echo $targets)"
    fail=1
  fi
done < <(find "$build" -name cmake_install.cmake -exec grep -ho "\"$build/[^\"]*\"" {} + | tr -d '"' | sort -u \
           | grep -v -e 'CMAKE_INSTALL_MANIFEST' -e '/cmake_install\.cmake$')
[ "$count" -ge 5 ] || { echo "expected at least 5 installed build-tree paths, found $count"; fail=1; }
exit $fail
