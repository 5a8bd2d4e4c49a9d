#!/usr/bin/env bash
# Longer fuzzing runs: builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz and runs each, one after the other, for the given
# number of seconds (default 600) or of executions from the committed seeds. New inputs collect in
# build/fuzz/fuzz/corpus-<target>; an input that crashes is saved next to it as crash-* and the
# script fails. Add such an input to tests/fuzz/corpus/<target>/ and a plain test for it, so every
# build replays it.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]        targets: StateChunk PresetFile ParamText ClapState AudioHeader
#   scripts/fuzz.sh --runs N [TARGET...]         N executions per target instead of a time
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
if [ "${1:-}" = "--runs" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --runs needs a positive count" >&2; exit 2; }
  limit=(-runs="$2")
  what="$2 executions"
  shift 2
else
  seconds="${1:-600}"
  [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS must be a positive number (got '$seconds')" >&2; exit 2; }
  limit=(-max_total_time="$seconds")
  what="$seconds s"
  shift || true
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(StateChunk PresetFile ParamText ClapState AudioHeader)

KELVANE_BOOTSTRAP_CLANG=1 "$root/scripts/bootstrap.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_BUILD_TESTS=ON \
  -DKELVANE_SANITIZE=address -DKELVANE_FUZZ=ON
for t in "${targets[@]}"; do
  cmake --build "$build" --target "kelvane_fuzz_$t" -j"$(nproc)"
done

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz/corpus-$t"
  mkdir -p "$work"
  # The state's own words help the mutations of the targets that read it.
  dict=()
  case "$t" in StateChunk | PresetFile | ClapState) dict=(-dict="$root/tests/fuzz/state.dict") ;; esac
  # The CLAP state stream carries the state chunk: that corpus seeds it too.
  seeds=("$root/tests/fuzz/corpus/$t")
  [ "$t" = ClapState ] && seeds+=("$root/tests/fuzz/corpus/StateChunk")
  echo "fuzz: $t for $what"
  set +e
  "$build/fuzz/kelvane_fuzz_$t" "${limit[@]}" "${dict[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/crash-$t-" "$work" "${seeds[@]}" > "$build/fuzz/$t.log" 2>&1
  rc=$?
  set -e
  grep -E "DONE|stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|invariant broken|Done" "$build/fuzz/$t.log" || true
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $t FAILED (see $build/fuzz/$t.log and $build/fuzz/crash-$t-*)"
    status=1
  fi
done
exit $status
