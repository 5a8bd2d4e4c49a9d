#!/usr/bin/env bash
# Checks the product sources against .clang-format and names the first file that differs.
#
#   scripts/check-format.sh          check (exit status 1 at the first file that differs)
#   scripts/check-format.sh --fix    reformat every product source in place
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format not found (scripts/bootstrap.sh installs it)" >&2; exit 1; }

# The product's own C++: everything that ships or builds what ships. Tests, benchmarks and the
# generated resource tables are not held to the format.
mapfile -t files < <(git ls-files -- 'plugin/*' 'dsp/*' 'state/*' 'presets/*' 'editor/*' 'qn/*' 'clap/*' 'formats/*' 'tools/*' \
                     | grep -E '\.(h|hpp|cpp)$' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no sources found (not a git checkout?)" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  clang-format --style=file -i "${files[@]}"
  exit 0
fi

for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "$f" 2>/dev/null; then
    echo "check-format: $f differs from .clang-format (see: clang-format --style=file $f | diff $f -;" \
         "fix all: scripts/check-format.sh --fix)" >&2
    exit 1
  fi
done
echo "check-format: ${#files[@]} files match .clang-format"
