#!/usr/bin/env bash
# Builds what the tests need and runs the whole suite through ctest (under a virtual X display,
# which the editor and menu tests need). Exit status is non-zero on any failure.
#
#   scripts/test.sh [CTEST ARGS...]     the CI set: the suite (Release build in build/release), the
#                                       format of the product sources (scripts/check-format.sh), the
#                                       engine and its tests built by the second compiler, clang,
#                                       with stricter warnings as errors (build/clang), and the
#                                       64-bit ARM cross build's tests run in the emulator
#                                       (build/arm64, qemu-aarch64; see below)
#   scripts/test.sh --no-arm64          the CI set without the cross build (a quicker local run on a
#                                       machine without the arm64 packages)
#   scripts/test.sh --full              also the sanitizer builds: the suite under AddressSanitizer +
#                                       UndefinedBehaviorSanitizer with the libFuzzer targets run
#                                       briefly (build/asan), and the concurrency tests under
#                                       ThreadSanitizer (build/tsan). Each builds JUCE afresh with
#                                       its flags, which takes far longer than the CI set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
full=0
arm64_tests=1
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1; shift ;;
    --no-arm64) arm64_tests=0; shift ;;
    *) break ;;
  esac
done

bootstrap_args=()
[ "$arm64_tests" -eq 0 ] || bootstrap_args=(--arch arm64)
KELVANE_BOOTSTRAP_CLANG=$full "$root/scripts/bootstrap.sh" "${bootstrap_args[@]}"

# The format check and the second compiler report their findings after the suite has run, so one
# run shows everything that fails.
format_status=0
"$root/scripts/check-format.sh" || format_status=$?

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"

suite_status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@") || suite_status=$?

# The engine library and its tests (which link it alone) with clang, -Wshadow -Wextra-semi
# -Wunreachable-code -Wconversion as errors on the project's own sources.
# Each step only after the one before succeeded (set -e does not act inside a list that || tests):
# a failed build must not leave the tests of an older build to pass in its place.
clang_status=0
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/clang" -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_STRICT_WARNINGS=ON >/dev/null \
  && cmake --build "$root/build/clang" --target kelvane_tests_dsp kelvane_tests_portable_lanes -j"$(nproc)" \
  && (cd "$root/build/clang" && ctest --output-on-failure -j"$(nproc)" -L dsp) \
  || clang_status=$?

# The cross build for 64-bit ARM (cmake/toolchain-aarch64-linux-gnu.cmake) and its tests, each run
# through qemu-aarch64: the engine (with the neonfma build's dispatch), the bit-exact check of
# its baseline against the stored reference, the tolerance check of neonfma against that
# baseline, state and presets, the processor, the render tool and the CLAP host tests; then the
# arm64 render tool against this machine's on the same input and seed (CrossRender). Only the
# targets they need are built (the editor, host-conformance and coexistence suites stay with the
# native run: they test no arithmetic of their own and cost the most under emulation).
# The emulator takes each instruction 10-50 times longer, so the CI set leaves out the tests that
# take over 50 s there: long renders, state limit sweeps and file-format sweeps whose arithmetic the bit-exact check
# already proves identical and whose file handling is the same code the native run tests.
# `--full` runs them too.
arm64_long_tests='^(Frame\.LoudInputGivesFiniteBoundedOutputThatDiesAway|TapeEngine\.LongRendersAreFiniteBoundedAndDeterministic|AutoGainCalibration\.MeasurementReproducesTheTables|(StateChunk|ClapState)\.WhatIsAcceptedSavesAndReloadsWhole|RenderTool\.LoopedSweptRendersAreMeasuredAndRepeatable|RenderStreaming\.StreamedRenderEqualsWholeFileRender|RenderOutputFaults\.(AFullDiskIsAnErrorForEveryFormat|SignalsAndClosedPipesLeaveNoPartialFile|RatesAnEncoderCannotTakeAreRefusedFirst)|RenderInputs\.(EstimatedLengthsAreDecodedToTheRealEnd|PipesAndFifosAreReadOnce)|RenderMetadata\.WhatAFormatCannotHoldIsShortenedAndReadsBack|RenderFormats\.(OutputFormatFollowsExtensionAndDepth|EveryInputFormatRendersLikeTheFloatWav)|RenderFaults\.(CraftedInputsAreRefusedAndKeepAnExistingOutput|TruncatedContainersAreRefusedWhateverTheirHeaderHolds))'
arm64_exclude=()
[ "$full" -eq 1 ] || arm64_exclude=(-E "$arm64_long_tests")
arm64_status=0
arm64="$root/build/arm64"
if [ "$arm64_tests" -eq 1 ]; then
  cmake -S "$root" -B "$arm64" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake" >/dev/null \
    && cmake --build "$arm64" --target kelvane_tests_dsp kelvane_bitexact kelvane_tolerance kelvane_tests_presets \
         kelvane_tests_plugin kelvane_tests_tools kelvane_tests_clap kelvane-render -j"$(nproc)" \
    && (cd "$arm64" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" \
         -L '^(dsp|bitexact|tolerance|presets|plugin|tools|clap)$' "${arm64_exclude[@]}") \
    && KELVANE_ARM64_RENDER="$arm64/kelvane-render" "$build/tests/kelvane_tests_tools" --gtest_filter='CrossRender.*' \
    || arm64_status=$?
fi

if [ "$format_status" -ne 0 ] || [ "$suite_status" -ne 0 ] || [ "$clang_status" -ne 0 ] || [ "$arm64_status" -ne 0 ]; then
  echo "test.sh: failed (format $format_status, suite $suite_status, clang build $clang_status, arm64 $arm64_status)" >&2
  exit 1
fi

if [ "$full" -eq 1 ]; then
  # Sanitizer runs: the packaging checks need the Release tree and stay out; the allocation
  # counting hooks give way to the sanitizers' own allocators, so those checks skip there.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:suppressions=$root/tests/sanitizers/tsan.supp"
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_SANITIZE=address -DKELVANE_FUZZ=ON
  cmake --build "$root/build/asan" -j"$(nproc)"
  (cd "$root/build/asan" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" -LE packaging)

  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_SANITIZE=thread
  cmake --build "$root/build/tsan" --target kelvane_tests_host kelvane_tests_presets -j"$(nproc)"
  (cd "$root/build/tsan" && xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -R "ConformanceConcurrency|StateChunk.HostThread|HostedState")
fi
