#!/usr/bin/env bash
# Builds the benchmarks into build/bench, checks the engine is still bit-exact, runs the timing
# suite and callgrind's instruction count, and writes build/bench/report.md. Never part of
# scripts/test.sh; nothing here asserts a time. Extra arguments go to the timing suite
# (e.g. --benchmark_filter=Processor).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# KELVANE_BENCH_BUILD=<folder> KELVANE_BENCH_SKIP_BUILD=1 runs an existing build (e.g. of an older
# commit, for a before/after comparison on the same machine).
build="${KELVANE_BENCH_BUILD:-$root/build/bench}"

if [ -z "${KELVANE_BENCH_SKIP_BUILD:-}" ]; then
  "$root/scripts/bootstrap.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_BENCH=ON -DKELVANE_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" --target kelvane_bench_all -j"$(nproc)"
fi

bin="$build/bench"
csv="$build/bench-results.csv"
report="$build/report.md"

# The bit-exact check is a test (tests/bitexact); builds of older commits had it under bench/.
bitexactBin="$build/tests/kelvane_bitexact"
[ -x "$bitexactBin" ] || bitexactBin="$bin/kelvane_bitexact"
bitexact="identical to the stored reference"
"$bitexactBin" >"$build/bitexact.txt" || bitexact="DIFFERENT from the stored reference (see bitexact.txt)"

gui=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  gui=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
# Timings first (all with the same counters), then the once-per-process measurements.
"$bin/kelvane_bench" --benchmark_filter='^BM_(Floor|Engine|EngineBaselineBuild|Processor|ProcessorDriven)($|/)' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$csv" --benchmark_out_format=csv "$@"
"${gui[@]}" "$bin/kelvane_bench" --benchmark_filter='^BM_InstanceAndEditor' \
  --benchmark_out="$build/bench-once.csv" --benchmark_out_format=csv >/dev/null

"$root/bench/callgrind.sh" "$bin" "$build/callgrind" >"$build/callgrind.txt"

# Best-of-repetitions rows of the CSV: name, then the counters by column name.
medians() {
  awk -F, '
    /^name,/ { delete col; for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
    col["name"] && ($1 ~ /_min"?$/ || $1 ~ /iterations:1"?$/) {
      name = $1; gsub(/"/, "", name); sub(/_min$/, "", name); sub(/\/iterations:1$/, "", name)
      printf "%s", name
      n = split("ns_per_sample core_pct object_kB instance_kB first_ms again_ms shared_ms", keys, " ")
      for (k = 1; k <= n; k++) printf " %s", (keys[k] in col) ? $(col[keys[k]]) : "-"
      label = ("label" in col) ? $(col["label"]) : ""; gsub(/"/, "", label); gsub(/ /, "_", label)
      printf " %s\n", label == "" ? "-" : label
    }' "$csv" "$build/bench-once.csv"
}

# x floor = best time / the floor's best time. (Each benchmark's own x_floor counter divides by a
# floor measured just before it; the best of those ratios would take a slow floor measurement as a
# fast run, so the report divides best times instead.)
floorNs="$(medians | awk '$1 == "BM_Floor" { print $2 }')"
[ -n "$floorNs" ] || { echo "bench.sh: no floor timing in $csv" >&2; exit 1; }

{
  echo "# Benchmark report"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores."
  echo "Best of 5 runs (other work only adds time); thread CPU time. x floor = best time / best time of the multiply-add floor kernel"
  echo "(6144 flops per stereo sample as two-lane SSE2 mul+add, see bench/BenchMain.cpp)."
  build_in_use="baseline"
  grep -q -w avx /proc/cpuinfo && build_in_use="avx: AVX encodings, oversampling cascades in pairs"
  grep -q -w avx2 /proc/cpuinfo && grep -q -w fma /proc/cpuinfo \
    && build_in_use="avx2Fma: AVX encodings, oversampling cascades in pairs, four-at-once exponential"
  echo "Engine and Processor run the build of the processing code this processor takes ($build_in_use);"
  echo "EngineBaselineBuild is the baseline (SSE2) build of the same arithmetic."
  echo
  echo "| case | rate | tape | block | ns / stereo sample | % of one core | x floor |"
  echo "|---|---|---|---|---|---|---|"
  medians | awk -v floor="$floorNs" '$1 ~ /^BM_(Floor|Engine|EngineBaselineBuild|Processor)($|\/)/ && $2 != "" {
      name = $1; split(name, p, "/"); what = p[1]; sub(/^BM_/, "", what)
      rate = "48000"; tape = "-"; block = "512"
      for (i = 2; i in p; i++) { split(p[i], kv, ":"); if (kv[1] == "rate") rate = kv[2]; if (kv[1] == "tape") tape = (kv[2] == 1 ? "in" : "out"); if (kv[1] == "block") block = kv[2] }
      printf "| %s | %s | %s | %s | %.1f | %.2f | %.2f |\n", what, rate, tape, block, $2, $3, $2 / floor }'
  echo
  echo "Driven: the processor at 48 kHz, blocks of 512, on the music-level programme (peaks near -6 dBFS), with"
  echo "every factory preset and HOT with the input gain at 0.9; x default = time / the default settings' time on"
  echo "the same programme."
  echo
  echo "| setting | ns / stereo sample | % of one core | x floor | x default |"
  echo "|---|---|---|---|---|"
  medians | awk -v floor="$floorNs" '$1 ~ /^BM_ProcessorDriven\// {
      n++; name[n] = $NF; gsub(/_/, " ", name[n]); ns[n] = $2; pct[n] = $3; xf[n] = $2 / floor
      if ($1 ~ /setting:-1$/) base = $2 }
    END { for (i = 1; i <= n; i++) printf "| %s | %.1f | %.2f | %.2f | %.2f |\n", name[i], ns[i], pct[i], xf[i], (base > 0 ? ns[i] / base : 0) }'
  echo
  medians | awk '$1 ~ /^BM_InstanceAndEditor/ {
      printf "Processor instance without editor: %.0f kB (object %.0f kB).\n", $5, $4
      printf "Editor construction: %.0f ms first in the process, %.0f ms again after closing, %.1f ms while another editor is open.\n", $6, $7, $8 }'
  echo
  echo "Instructions per stereo sample (callgrind, blocks of 512):"
  echo
  awk '{ printf "- %s: %s\n", $1, $2 }' "$build/callgrind.txt"
  echo
  echo "Instructions per stereo sample by stage (callgrind, self cost by source file: inlined code counts under"
  echo "its own header), before this round (bench/callgrind-before.txt) and now:"
  echo
  awk -v cases="processor-48k-tape-in driven-trim-crunch driven-hot09" -f "$root/bench/callgrind-table.awk" \
    "$root/bench/callgrind-before.txt" "$build/callgrind/stages.txt"
  echo
  echo "Engine output: $bitexact."
  echo
  medians | awk -v floor="$floorNs" '
    $1 ~ /^BM_Processor\/rate:[0-9]+\/tape:1\/block:512$/ { split($1, p, /[:\/]/); xin[p[3]] = $2 / floor }
    $1 == "BM_Processor/rate:48000/tape:1/block:32" { x32 = $2 / floor }
    $1 == "BM_Processor/rate:48000/tape:0/block:512" { xout = $2 / floor }
    $1 ~ /^BM_ProcessorDriven\// { if ($1 ~ /setting:-1$/) base = $2; else if ($2 > worst) { worst = $2; name = $NF } }
    END {
      print "Targets (processor, x floor):"
      for (r in xin) printf "- %s Hz, default, blocks of 512: %.2f (at most 0.70; moonshot 0.50 at 48 kHz)\n", r, xin[r]
      if (x32 != "") printf "- 48000 Hz, default, blocks of 32: %.2f (at most 0.80)\n", x32
      if (xout != "") printf "- 48000 Hz, tape out, blocks of 512: %.2f (at most 0.35)\n", xout
      if (base > 0) { gsub(/_/, " ", name); printf "- driven, slowest (%s): %.2f x the default settings (at most 1.5)\n", name, worst / base }
    }'
} >"$report"

cat "$report"
