#!/usr/bin/env bash
# Builds the decoder fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a while, seeded
# with the decoder fixtures, the shared test images and crafted files made
# here, under per-input limits on time, single allocations and memory taken
# from the decoders' caps. Exits non-zero when any fuzzer finds a crash, a
# leak, a broken promise or an input over a limit; the input that did it is
# left in build-fuzz/artifacts/.
# Usage: tools/fuzz.sh [seconds per fuzzer, default 20: nine fuzzers fit in ./test.sh]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${TILVANE_FUZZ_SECONDS:-20}}
build=build-fuzz
images=../shared/testimages

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTILVANE_FUZZ=ON -DTILVANE_TESTS=OFF -DTILVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target fuzzers

seeds_for() {
  case "$1" in
    bmp) echo "$images/bmpsuite" ;;
    gif) echo "$images/gif-test-suite/gifs" ;;
    picture) echo "$images/bmpsuite $images/gif-test-suite/gifs $images/pngsuite $images/webp" ;;
    png) echo "$images/pngsuite" ;;
    webp) echo "$images/webp" ;;
    *) echo "" ;;
  esac
}

# Limits from the decoders' stated caps (src/decode/Picture.h), so that an
# allocation driven by header fields is a finding, not a slow run. The largest
# single allocation a legitimate file causes is one picture at the pixel cap,
# kMaxPixels x 4 bytes = 256 MiB; libjpeg's whole-image coefficients may reach
# kMaxJpegMemory, 400 MiB. The RSS limit is what a harness may hold at once at
# the caps, plus 512 MiB for the sanitizers' shadow, quarantine and runtime.
limits_for() {
  case "$1" in
    # one picture
    bmp | pcx) echo "-malloc_limit_mb=260 -rss_limit_mb=768" ;;
    # the PNG entry as decoded and as converted
    icon) echo "-malloc_limit_mb=260 -rss_limit_mb=1024" ;;
    # libjpeg's memory and the picture
    jpeg) echo "-malloc_limit_mb=404 -rss_limit_mb=1280" ;;
    # the indices twice (both LZW decoders), the screen and the area saved
    # for disposal; for picture also the still's copy, or a JPEG
    gif | picture) echo "-malloc_limit_mb=404 -rss_limit_mb=1536" ;;
    # an animation: libwebp's two canvases (the frame and the one before it
    # for disposal) and the frame handed over, each up to the pixel cap; the
    # quarantine may still hold the previous input's set
    webp) echo "-malloc_limit_mb=260 -rss_limit_mb=1536" ;;
    *) echo "-malloc_limit_mb=260 -rss_limit_mb=1024" ;;
  esac
}
# Each input may take this long; the decoders refuse or finish far sooner.
timeout=5
# An 84-byte animated WebP may claim a canvas at the pixel cap: opening it
# three times over (the still at two sizes, then the animation) costs 3-4 s
# under the sanitizers on this kind of machine, too close to the hang limit.
timeout_for() {
  case "$1" in
    webp) echo 10 ;;
    *) echo "$timeout" ;;
  esac
}

# Files crafted to cost far more than they show (seconds and gigabytes each,
# once): run once through the fuzzers that read them, with the same limits,
# and small versions of them among the seeds.
crafted=$build/crafted
"$build/fuzz/fuzz_crafted_inputs" "$crafted"
crafted_for() {
  case "$1" in
    pcx) echo "$crafted"/large/pcx-* ;;
    gif) echo "$crafted"/large/gif-* ;;
    picture) echo "$crafted"/large/* ;;
    *) echo "" ;;
  esac
}

# Known leaks in system libraries (see the file) are not ours to mend.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
for harness in bmp jpeg icon gif pcx picture png webp heif; do
  corpus="$build/corpus/$harness"
  artifacts="$build/artifacts/$harness/"
  mkdir -p "$corpus" "$artifacts"
  seeds=(tests/fixtures/decode "$crafted/seeds")
  for dir in $(seeds_for "$harness"); do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  # shellcheck disable=SC2046 # the limits are separate words
  set -- $(limits_for "$harness") -timeout="$(timeout_for "$harness")" -artifact_prefix="$artifacts"
  large=$(crafted_for "$harness")
  if [ -n "$large" ]; then
    echo "== fuzz_$harness over the crafted files"
    # shellcheck disable=SC2086 # one word per file
    if ! "$build/fuzz/fuzz_$harness" "$@" $large >"$build/fuzz_${harness}_crafted.log" 2>&1; then
      echo "fuzz_$harness FAILED on a crafted file; see $build/fuzz_${harness}_crafted.log" >&2
      tail -n 40 "$build/fuzz_${harness}_crafted.log" >&2
      status=1
    fi
  fi
  echo "== fuzz_$harness for ${seconds}s"
  if ! "$build/fuzz/fuzz_$harness" "$@" -max_total_time="$seconds" \
      -print_final_stats=1 "$corpus" "${seeds[@]}" \
      >"$build/fuzz_$harness.log" 2>&1; then
    echo "fuzz_$harness FAILED; see $build/fuzz_$harness.log and $artifacts" >&2
    tail -n 40 "$build/fuzz_$harness.log" >&2
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/fuzz_$harness.log" || true
done
exit $status
