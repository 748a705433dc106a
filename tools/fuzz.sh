#!/usr/bin/env bash
# Builds the decoder fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a while, seeded
# with the decoder fixtures, the shared test images and crafted files made
# here, under per-input limits on time, single allocations and memory taken
# from the decoders' caps. Exits non-zero when any fuzzer finds a crash, a
# leak, a broken promise or an input over a limit; the input that did it is
# left in build-fuzz/artifacts/.
# Usage: tools/fuzz.sh [seconds per fuzzer, default 10: nine fuzzers, two at a time, fit in ./test.sh]
set -euo pipefail
shopt -s nullglob # a crafted file whose tool is missing is simply not there
cd "$(dirname "$0")/.."
seconds=${1:-${TILVANE_FUZZ_SECONDS:-10}}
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

# Memory follows what is shown: a harness may allocate at most 64 MB more
# than its input (-max_len, 1 MB), so an allocation a header drives is a
# finding, not a slow run. The exceptions are what the formats' own
# libraries must hold at their smallest output: libjpeg's whole-image
# coefficients of a progressive file (kMaxJpegMemory, 400 MiB), libwebp's
# lossless pixels and animation canvases and libheif's decoded planes (a
# picture at the pixel cap, 256 MiB). The RSS limit leaves room for the
# sanitizers' shadow, quarantine and runtime.
max_len=1048576
limits_for() {
  case "$1" in
    bmp | pcx | icon | gif | png) echo "-malloc_limit_mb=65 -rss_limit_mb=1024" ;;
    jpeg | picture) echo "-malloc_limit_mb=404 -rss_limit_mb=2048" ;;
    webp | heif) echo "-malloc_limit_mb=260 -rss_limit_mb=2048" ;;
    *) echo "-malloc_limit_mb=65 -rss_limit_mb=1024" ;;
  esac
}
# Each input may take this long: a legal 8192² GIF or PNG composed whole
# under the sanitizers takes 3-5 s with two fuzzers sharing the machine;
# a hang is still caught.
timeout=10
# A HEIC or AVIF at the pixel cap is decoded whole by libheif (and the
# picture harness reads every format): many seconds under the sanitizers.
timeout_for() {
  case "$1" in
    heif | picture) echo 30 ;;
    *) echo "$timeout" ;;
  esac
}

# Files crafted to cost far more than they show (seconds and gigabytes each,
# once): run once through the fuzzers that read them, with the same limits,
# and small versions of them among the seeds.
crafted=$build/crafted
rm -rf "$crafted"
"$build/fuzz/fuzz_crafted_inputs" "$crafted"
crafted_for() {
  case "$1" in
    bmp) echo "$crafted"/large/bmp-* ;;
    jpeg) echo "$crafted"/large/jpeg-* ;;
    icon) echo "$crafted"/large/icon-* ;;
    pcx) echo "$crafted"/large/pcx-* ;;
    gif) echo "$crafted"/large/gif-* ;;
    png) echo "$crafted"/large/png-* ;;
    webp) echo "$crafted"/large/webp-* ;;
    heif) echo "$crafted"/large/heic-* "$crafted"/large/avif-* ;;
    # The picture harness reads them through the program's own route, which
    # test_decode_memory holds to its memory limits file by file; here it
    # gets their small versions among the seeds, and each large one goes
    # through its format's harness above (this pass took four minutes).
    *) echo "" ;;
  esac
}

# Known leaks in system libraries (see the file) are not ours to mend.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# One harness: its crafted files, then its run. What it says goes to
# $build/fuzz_<harness>.out, and its exit status is whether it passed.
run_harness() {
  local harness=$1 status=0
  local corpus="$build/corpus/$harness"
  local artifacts="$build/artifacts/$harness/"
  mkdir -p "$corpus" "$artifacts"
  local seeds=(tests/fixtures/decode "$crafted/seeds")
  local dir
  for dir in $(seeds_for "$harness"); do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  # shellcheck disable=SC2046 # the limits are separate words
  set -- $(limits_for "$harness") -max_len="$max_len" -timeout="$(timeout_for "$harness")" -artifact_prefix="$artifacts"
  local large
  large=$(crafted_for "$harness")
  if [ -n "$large" ]; then
    echo "== fuzz_$harness over the crafted files"
    # Some are longer than -max_len (a 68 MB PCX): the same rule, 64 MB more
    # than the longest of them, where that is above the harness's limit.
    local longest own crafted_limit
    # shellcheck disable=SC2086 # one word per file
    longest=$(stat -c %s $large | sort -n | tail -n 1)
    own=$(limits_for "$harness" | sed -E 's/.*-malloc_limit_mb=([0-9]+).*/\1/')
    crafted_limit=$(( longest / 1048576 + 65 ))
    [ "$crafted_limit" -lt "$own" ] && crafted_limit=$own
    # shellcheck disable=SC2086 # one word per file
    if ! "$build/fuzz/fuzz_$harness" "$@" -malloc_limit_mb="$crafted_limit" -timeout=120 $large \
        >"$build/fuzz_${harness}_crafted.log" 2>&1; then
      echo "fuzz_$harness FAILED on a crafted file; see $build/fuzz_${harness}_crafted.log"
      tail -n 40 "$build/fuzz_${harness}_crafted.log"
      status=1
    fi
  fi
  echo "== fuzz_$harness for ${seconds}s"
  if ! "$build/fuzz/fuzz_$harness" "$@" -max_total_time="$seconds" \
      -print_final_stats=1 "$corpus" "${seeds[@]}" \
      >"$build/fuzz_$harness.log" 2>&1; then
    echo "fuzz_$harness FAILED; see $build/fuzz_$harness.log and $artifacts"
    tail -n 40 "$build/fuzz_$harness.log"
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/fuzz_$harness.log" || true
  return $status
}

# Two harnesses at a time, one a core, the longest (over the largest
# crafted files) first; each one's report is printed when it is done.
harnesses=(heif png gif icon jpeg webp picture bmp pcx)
declare -A harness_of
status=0
finish_one() {
  local done_pid
  wait -n -p done_pid || status=1
  cat "$build/fuzz_${harness_of[$done_pid]}.out"
  unset "harness_of[$done_pid]"
}
for harness in "${harnesses[@]}"; do
  run_harness "$harness" >"$build/fuzz_$harness.out" 2>&1 &
  harness_of[$!]=$harness
  [ "${#harness_of[@]}" -ge 2 ] && finish_one
done
while [ "${#harness_of[@]}" -gt 0 ]; do
  finish_one
done
exit $status
