#!/usr/bin/env bash
# Builds the benchmarks into build/bench, checks the engine's baseline build is still bit-exact,
# runs the timing suite and callgrind's instruction count, and writes build/bench/report.md. Never
# part of scripts/test.sh; nothing here asserts a time.
#
#   scripts/bench.sh [--baseline <commit>] [timing suite arguments...]
#
# With --baseline, the same benchmarks are built from <commit> in a folder of their own
# (build/bench-release-<commit>; kept, so a second run reuses it) and the two builds run
# interleaved, round by round (new, then release; five rounds, best of five each): the report adds
# a "x release" column (new best time / release best time) and takes the per-stage "before"
# instruction counts from the release build. Extra arguments go to the timing suite
# (e.g. --benchmark_filter=Processor).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
release=""
if [ "${1:-}" = "--baseline" ]; then
  release="${2:?usage: bench.sh --baseline <commit> [timing suite arguments...]}"
  shift 2
fi
# KELVANE_BENCH_BUILD=<folder> KELVANE_BENCH_SKIP_BUILD=1 runs an existing build.
build="${KELVANE_BENCH_BUILD:-$root/build/bench}"
rounds=5

configure_and_build() { # <source> <build folder> <targets...>
  local src="$1" dir="$2"
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_BENCH=ON -DKELVANE_BUILD_TESTS=ON >/dev/null
  cmake --build "$dir" --target "$@" -j"$(nproc)"
}

if [ -z "${KELVANE_BENCH_SKIP_BUILD:-}" ]; then
  "$root/scripts/bootstrap.sh"
  configure_and_build "$root" "$build" kelvane_bench_all
fi

releaseBin=""
if [ -n "$release" ]; then
  sha="$(git -C "$root" rev-parse --verify --quiet "$release^{commit}")" \
    || { echo "bench.sh: $release is not a commit of this repository" >&2; exit 2; }
  relDir="$root/build/bench-release-${sha:0:12}"
  if [ ! -x "$relDir/build/bench/kelvane_bench" ]; then
    rm -rf "$relDir/src"
    mkdir -p "$relDir/src"
    git -C "$root" archive "$sha" | tar -x -C "$relDir/src"
    # The same JUCE copy (and so the same compiler cache entries) as this checkout.
    [ -e "$root/.deps" ] && ln -sfn "$(readlink -f "$root/.deps")" "$relDir/src/.deps"
    configure_and_build "$relDir/src" "$relDir/build" kelvane_bench kelvane_bench_callgrind
  fi
  releaseBin="$relDir/build/bench"
fi

bin="$build/bench"
report="$build/report.md"
runs="$build/bench-runs"
rm -rf "$runs"
mkdir -p "$runs"

# The bit-exact check of the baseline build is a test (tests/bitexact).
bitexact="identical to the stored reference"
"$build/tests/kelvane_bitexact" >"$build/bitexact.txt" || bitexact="DIFFERENT from the stored reference (see bitexact.txt)"

gui=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  gui=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi

# Timings: five rounds, each one run of every benchmark (the release build's right after the new
# one's, so both see the same load); the best of the five counts.
filter='^BM_(Floor|Engine|EngineBaselineBuild|Processor|ProcessorDriven)($|/)'
for round in $(seq 1 "$rounds"); do
  "$bin/kelvane_bench" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
    --benchmark_out="$runs/new-$round.csv" --benchmark_out_format=csv "$@" >/dev/null
  if [ -n "$releaseBin" ]; then
    "$releaseBin/kelvane_bench" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
      --benchmark_out="$runs/release-$round.csv" --benchmark_out_format=csv "$@" >/dev/null
  fi
done
"${gui[@]}" "$bin/kelvane_bench" --benchmark_filter='^BM_InstanceAndEditor' \
  --benchmark_out="$runs/once.csv" --benchmark_out_format=csv >/dev/null

# valgrind runs no AVX-512: the instruction counts are of the avx2 build.
KELVANE_ISA=avx2 "$root/bench/callgrind.sh" "$bin" "$build/callgrind" >"$build/callgrind.txt"
before="$root/bench/callgrind-before.txt"
beforeLabel="before this round (bench/callgrind-before.txt)"
if [ -n "$releaseBin" ]; then
  KELVANE_ISA=avx2 "$root/bench/callgrind.sh" "$releaseBin" "$build/callgrind-release" >"$build/callgrind-release.txt"
  before="$build/callgrind-release/stages.txt"
  beforeLabel="the release build ($release)"
fi

# Best row per benchmark over the given CSV files: name, then the counters by column name, label.
best() {
  awk -F, '
    FNR == 1 { delete col } # each file starts with context lines before its header
    /^name,/ { delete col; for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
    col["name"] {
      name = $1; gsub(/"/, "", name); sub(/\/iterations:1$/, "", name)
      ns = ("ns_per_sample" in col) ? $(col["ns_per_sample"]) + 0 : 0
      if (name in row && ns >= bestNs[name]) next
      line = name
      n = split("ns_per_sample core_pct object_kB instance_kB first_ms again_ms shared_ms", keys, " ")
      for (k = 1; k <= n; k++) line = line " " ((keys[k] in col && $(col[keys[k]]) != "") ? $(col[keys[k]]) : "-")
      label = ("label" in col) ? $(col["label"]) : ""; gsub(/"/, "", label); gsub(/ /, "_", label)
      row[name] = line " " (label == "" ? "-" : label); bestNs[name] = ns
      if (!(name in seen)) { seen[name] = 1; order[++count] = name }
    }
    END { for (i = 1; i <= count; i++) print row[order[i]] }' "$@"
}
best "$runs"/new-*.csv "$runs/once.csv" >"$build/best-new.txt"
: >"$build/best-release.txt"
[ -n "$releaseBin" ] && best "$runs"/release-*.csv >"$build/best-release.txt"

floorNs="$(awk '$1 == "BM_Floor" { print $2 }' "$build/best-new.txt")"
[ -n "$floorNs" ] || { echo "bench.sh: no floor timing" >&2; exit 1; }
isa="$("$bin/kelvane_bench_callgrind" isa)"
isaRelease="-"
[ -n "$releaseBin" ] && isaRelease="release's own dispatch"

# Joins the best rows with the release's time: appends the release ns (or -) to each row. The
# files are told apart by name, not by FNR == NR, which an empty release file (no --baseline) would
# turn into a match for every new row.
joined() {
  awk -v relFile="$build/best-release.txt" 'FILENAME == relFile { rel[$1] = $2; next } { print $0, (($1 in rel) ? rel[$1] : "-") }' \
    "$build/best-release.txt" "$build/best-new.txt"
}

{
  echo "# Benchmark report"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores."
  echo "The dispatch took the **$isa** build${KELVANE_ISA:+ (KELVANE_ISA=$KELVANE_ISA)}; EngineBaselineBuild is the baseline (SSE2) build."
  echo "Best of $rounds runs (other work only adds time); thread CPU time. x floor = best time / best time of the multiply-add"
  echo "floor kernel (6144 flops per stereo sample as two-lane SSE2 mul+add, see bench/BenchMain.cpp)."
  if [ -n "$releaseBin" ]; then
    echo "x release = best time / best time of the same benchmark built from $release (${sha:0:12}), run interleaved"
    echo "with this build round by round (each with its own dispatch)."
  fi
  echo
  echo "| case | rate | tape | block | ns / stereo sample | % of one core | x floor | x release |"
  echo "|---|---|---|---|---|---|---|---|"
  joined | awk -v floor="$floorNs" '$1 ~ /^BM_(Floor|Engine|EngineBaselineBuild|Processor)($|\/)/ && $2 != "-" {
      name = $1; split(name, p, "/"); what = p[1]; sub(/^BM_/, "", what)
      rate = "48000"; tape = "-"; block = "512"
      for (i = 2; i in p; i++) { split(p[i], kv, ":"); if (kv[1] == "rate") rate = kv[2]; if (kv[1] == "tape") tape = (kv[2] == 1 ? "in" : "out"); if (kv[1] == "block") block = kv[2] }
      xr = ($NF != "-" && $NF > 0) ? sprintf("%.2f", $2 / $NF) : "-"
      printf "| %s | %s | %s | %s | %.1f | %.2f | %.2f | %s |\n", what, rate, tape, block, $2, $3, $2 / floor, xr }'
  echo
  echo "Driven: the processor at 48 kHz, blocks of 512, on the music-level programme (peaks near -6 dBFS), with"
  echo "every factory preset and HOT with the input gain at 0.9; x default = time / the default settings' time on"
  echo "the same programme."
  echo
  echo "| setting | ns / stereo sample | % of one core | x floor | x default | x release |"
  echo "|---|---|---|---|---|---|"
  joined | awk -v floor="$floorNs" '$1 ~ /^BM_ProcessorDriven\// {
      n++; name[n] = $(NF - 1); gsub(/_/, " ", name[n]); ns[n] = $2; pct[n] = $3; xf[n] = $2 / floor
      xr[n] = ($NF != "-" && $NF > 0) ? sprintf("%.2f", $2 / $NF) : "-"
      if ($1 ~ /setting:-1$/) base = $2 }
    END { for (i = 1; i <= n; i++) printf "| %s | %.1f | %.2f | %.2f | %.2f | %s |\n", name[i], ns[i], pct[i], xf[i], (base > 0 ? ns[i] / base : 0), xr[i] }'
  echo
  awk '$1 ~ /^BM_InstanceAndEditor/ {
      printf "Processor instance without editor: %.0f kB (object %.0f kB).\n", $5, $4
      printf "Editor construction: %.0f ms first in the process, %.0f ms again after closing, %.1f ms while another editor is open.\n", $6, $7, $8 }' \
    "$build/best-new.txt"
  echo
  echo "Instructions per stereo sample (callgrind, blocks of 512, the avx2 build: valgrind runs no AVX-512):"
  echo
  if [ -n "$releaseBin" ]; then
    awk 'FNR == NR { rel[$1] = $2; next } { printf "- %s: %s (release %s)\n", $1, $2, ($1 in rel) ? rel[$1] : "-" }' \
      "$build/callgrind-release.txt" "$build/callgrind.txt"
  else
    awk '{ printf "- %s: %s\n", $1, $2 }' "$build/callgrind.txt"
  fi
  echo
  echo "Instructions per stereo sample by stage (callgrind, self cost by source file: inlined code counts under"
  echo "its own header), $beforeLabel and now:"
  echo
  awk -v cases="processor-48k-tape-in driven-trim-crunch driven-hot09" -f "$root/bench/callgrind-table.awk" \
    "$before" "$build/callgrind/stages.txt"
  echo
  echo "Engine output, baseline build: $bitexact."
  echo
  # Every target, with what could not be checked and why: the time ratios need --baseline, a
  # missing row (a filter, a benchmark that did not run) is named.
  joined | awk -v haveRelease="$([ -n "$releaseBin" ] && echo 1 || echo 0)" '
    function xr(name) {
      if (!(name in ns)) { missing = missing " " name; return "not checked (no timing)" }
      if (!(name in rel)) return "not checked (" (haveRelease ? "no release timing" : "needs --baseline") ")"
      return sprintf("%.2f", ns[name] / rel[name])
    }
    { ns[$1] = $2; if ($NF != "-") rel[$1] = $NF; if ($1 ~ /^BM_ProcessorDriven\//) { label[$1] = $(NF - 1); gsub(/_/, " ", label[$1]) } }
    END {
      print "Targets (processor, x release):"
      printf "- 48 kHz, default, blocks of 512: %s (at most 0.65; moonshot 0.45)\n", xr("BM_Processor/rate:48000/tape:1/block:512")
      driven = 0
      for (n in label) if (label[n] ~ /HOT|Trim Crunch|Fader Heat/) { driven++; printf "- %s: %s (at most 0.70)\n", label[n], xr(n) }
      if (driven == 0) print "- Trim Crunch, Fader Heat, HOT 0.9: not checked (no driven timings)"
      printf "- 44.1 kHz: %s, 96 kHz: %s, blocks of 32: %s, tape out: %s (each at most 0.75)\n",
        xr("BM_Processor/rate:44100/tape:1/block:512"), xr("BM_Processor/rate:96000/tape:1/block:512"),
        xr("BM_Processor/rate:48000/tape:1/block:32"), xr("BM_Processor/rate:48000/tape:0/block:512")
      if (missing != "") print "- no timing for:" missing
    }'
  awk '$1 == "processor-48k-tape-in" { seen[$1] = 1; printf "- instructions, default: %s (at most 3000)\n", $2 }
       $1 == "driven-hot09" { seen[$1] = 1; printf "- instructions, HOT 0.9: %s (at most 6500)\n", $2 }
       $1 == "driven-trim-crunch" { seen[$1] = 1; printf "- instructions, Trim Crunch: %s (at most 6000)\n", $2 }
       END { n = split("processor-48k-tape-in driven-hot09 driven-trim-crunch", want, " ")
             for (i = 1; i <= n; i++) if (!(want[i] in seen)) printf "- instructions, %s: not checked (no count)\n", want[i] }' \
    "$build/callgrind.txt"
  awk '$1 ~ /^BM_InstanceAndEditor/ { seen = 1; printf "- instance without editor: %.0f kB (under 1024)\n", $5 }
       END { if (!seen) print "- instance without editor: not checked (no measurement)" }' "$build/best-new.txt"
  echo "- kelvane-render, whole process: not checked here (a run of the render tool, not of the timing suite)"
} >"$report"

cat "$report"
