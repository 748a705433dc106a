#!/usr/bin/env bash
# Installs what is missing, builds a release build in build-bench/, makes the
# inputs and runs every benchmark, then prints one table: each figure's
# median, the reference measured in the same run on the same input, the
# ratio, the target and PASS or MISS. BENCHMARKS.md explains every figure.
#
# Settings (environment):
#   BENCH_RUNS=5              runs per process-timed figure (median taken)
#   BENCH_PLAYBACK_RUNS=1     runs of the playback benchmark
#   BENCH_PLAYBACK_SECONDS=8  length of each playback phase (the large
#                             animations' phases are three quarters of it)
#   BENCH_MEMORY_RUNS=1       runs of each crafted file in the memory table
#                             (its peaks do not vary; its times are for information)
#   BENCH_QUIET_LOAD=1.0      wait (up to BENCH_QUIET_WAIT seconds, default
#                             600) until the 1-minute load average is below this
set -euo pipefail
cd "$(dirname "$0")"

runs=${BENCH_RUNS:-5}
playbackRuns=${BENCH_PLAYBACK_RUNS:-1}
playbackSeconds=${BENCH_PLAYBACK_SECONDS:-8}
memoryRuns=${BENCH_MEMORY_RUNS:-1}
quietLoad=${BENCH_QUIET_LOAD:-1.0}
quietWait=${BENCH_QUIET_WAIT:-600}

# ./bench.sh --table prints the table again from the last run's raw output.
tableOnly=0
[ "${1:-}" = "--table" ] && tableOnly=1

if [ "$tableOnly" = 0 ]; then
tools/deps.sh bench

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILVANE_TESTS=OFF -DTILVANE_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tilvane bench_minimal_window tilvane_bench_firstpaint bench_spawn \
  bench_make_inputs bench_photo bench_decode bench_gif bench_playback bench_typing bench_text_effects bench_formats bench_crafted bench_export \
  bench_framing bench_project bench_faces bench_face_window bench_arc bench_arc_typing bench_animation bench_history bench_memory bench_paste_latency
bin=$build/bench

# ImageMagick's own binary, so that no wrapper script on PATH is timed or used.
convert=$(command -v convert-im6.q16 || command -v convert)

# ---- inputs, made once and kept until their recipe changes -------------------
inputs=$build/bench-inputs
recipe="inputs v1: plasma photo 6000x4000 q88 4:2:0; gifs 1000x1000, 1000x1000 interlaced, 500x500x100, 500x500x30; bmp/pcx 3000x2000"
if [ "$(cat "$inputs/recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "Making the inputs in $inputs (once; about half a minute) ..."
  rm -rf "$inputs"
  mkdir -p "$inputs"
  # A camera-sized photo: smooth shapes with fine noise on top, like grain.
  "$convert" -seed 5 -size 1500x1000 plasma:fractal -blur 0x1 -resize '6000x4000!' \
    -attenuate 0.4 +noise Gaussian -sampling-factor 2x2 -quality 88 "$inputs/photo.jpg"
  "$convert" -seed 7 -size 1000x1000 plasma:fractal -blur 0x2 "$inputs/still.gif"
  "$convert" -seed 8 -size 1000x1000 plasma:fractal -blur 0x2 -interlace GIF "$inputs/interlaced.gif"
  # Every frame turned a little further, so no two frames are alike.
  "$convert" -seed 9 -size 500x500 plasma:fractal -blur 0x2 -duplicate 99 -distort SRT '%[fx:t*3.6]' \
    -set delay 4 -loop 0 -layers Optimize "$inputs/animation.gif"
  "$convert" -seed 10 -size 500x500 plasma:fractal -blur 0x2 -duplicate 29 -distort SRT '%[fx:t*12]' \
    -set delay 10 -loop 0 -layers Optimize "$inputs/playback.gif"
  "$bin/bench_make_inputs" --from "$inputs/photo.jpg" --size 3000x2000 "$inputs"
  echo "$recipe" >"$inputs/recipe"
fi

# The newer formats, kept apart so that they are made (about a minute, most of
# it x265) only when their own recipe changes.
formatsRecipe="formats v1: screenshot png 4000x3000; plasma photo 4000x3000 webp q80, heic q60"
if [ "$(cat "$inputs/recipe-formats" 2>/dev/null)" != "$formatsRecipe" ]; then
  echo "Making the PNG, WebP and HEIC inputs in $inputs (once; about a minute) ..."
  # A screenshot: flat panels, a title bar, lines of text and a picture on it.
  text=$(for i in $(seq 1 110); do printf 'Line %03d: the quick brown fox jumps over the lazy dog, 0123456789 ABCDEFGHIJ\\n' "$i"; done)
  font=$(fc-match -f '%{file}' 'DejaVu Sans')
  "$convert" -size 4000x3000 xc:'#eceff1' -fill '#37474f' -draw 'rectangle 0,0 3999,63' -fill white \
    -draw 'rectangle 80,120 1900,2900' -draw 'rectangle 2000,120 3920,1400' \
    \( -seed 11 -size 900x650 plasma:fractal -blur 0x1 -resize '1800x1300!' \) -geometry +2060+1500 -composite \
    -font "$font" -pointsize 22 -fill '#212121' -annotate +120+170 "$text" -fill '#1565c0' -annotate +2040+170 "$text" \
    -depth 8 "png24:$inputs/screen.png"
  # A 12-megapixel photo with light grain, as a phone or camera writes it.
  "$convert" -seed 5 -size 1000x750 plasma:fractal -blur 0x1 -resize '4000x3000!' -attenuate 0.15 +noise Gaussian \
    -depth 8 -quality 95 "$inputs/photo12.jpg"
  cwebp -quiet -q 80 "$inputs/photo12.jpg" -o "$inputs/photo12.webp"
  heif-enc -q 60 "$inputs/photo12.jpg" -o "$inputs/photo12.heic" >/dev/null
  echo "$formatsRecipe" >"$inputs/recipe-formats"
fi

# Files crafted to cost far more than they show, and a 200-megapixel photo:
# made by our own writers, kept apart with their own recipe.
craftedRecipe="crafted v1: pcx 1x32767 lines 65535 whole and cut; gif 65535 square on 1x1, column 65535x32767; jpeg 16320x12240 q90"
if [ "$(cat "$inputs/recipe-crafted" 2>/dev/null)" != "$craftedRecipe" ]; then
  echo "Making the crafted inputs in $inputs (once; a few seconds) ..."
  "$bin/bench_make_inputs" --crafted "$inputs"
  echo "$craftedRecipe" >"$inputs/recipe-crafted"
fi

# The memory table: legal files of a few hundred bytes to a few megabytes
# declaring pictures up to 65500 pixels a side (HEIC and AVIF through
# heif-enc, about a minute).
memoryRecipe="memory v1: the crafted files of tests/support/FixtureWriters craftedMemoryFiles"
if [ "$(cat "$inputs/recipe-memory" 2>/dev/null)" != "$memoryRecipe" ]; then
  echo "Making the memory table's crafted files in $inputs/memory (once; about a minute) ..."
  rm -rf "$inputs/memory"
  "$bin/bench_memory" --make "$inputs/memory"
  echo "$memoryRecipe" >"$inputs/recipe-memory"
fi

# A large animation as a screen recording or a sticker over a photo makes it:
# 2000 x 2000, 200 frames at 10 a second, the whole picture once and then a
# 720 x 720 square turning in the middle; the same as an animated WebP.
animationRecipe="animation v1: gif 2000x2000 200 frames delay 10, 720x720 sticker; gif2webp -lossy -q 70 -m 0"
if [ "$(cat "$inputs/recipe-animation" 2>/dev/null)" != "$animationRecipe" ]; then
  echo "Making the large animations in $inputs (once; under a minute) ..."
  "$bin/bench_make_inputs" --animation 2000 200 "$inputs"
  gif2webp -quiet -lossy -q 70 -m 0 "$inputs/play.gif" -o "$inputs/play.webp"
  echo "$animationRecipe" >"$inputs/recipe-animation"
fi

# The large photo with the public-domain portrait composed into it, for
# framing on a face.
portrait=../shared/testimages/faces/astronaut.png
facesRecipe="faces v1: photo.jpg with astronaut.png half its height high right of the middle, q88"
if [ "$(cat "$inputs/recipe-faces" 2>/dev/null)" != "$facesRecipe" ]; then
  echo "Making the photo with a face in $inputs (once; a few seconds) ..."
  "$bin/bench_make_inputs" --from "$inputs/photo.jpg" --face "$portrait" "$inputs"
  echo "$facesRecipe" >"$inputs/recipe-faces"
fi

# ---- a quiet machine and a virtual display -----------------------------------
load1() { cut -d' ' -f1 /proc/loadavg; }
waited=0
while awk -v l="$(load1)" -v q="$quietLoad" 'BEGIN { exit !(l >= q) }' && [ "$waited" -lt "$quietWait" ]; do
  [ "$waited" -eq 0 ] && echo "Waiting for a quieter machine (load $(load1), want below $quietLoad) ..."
  sleep 10
  waited=$((waited + 10))
done
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
measureStart=$SECONDS

display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
# -noreset: a desktop's server never starts afresh when a program ends (its
# window manager and panels stay connected). Without it the server rebuilt
# itself, keyboard map included, after every start-up run, and the next
# program (ours or a reference) waited on that while connecting: about 10 ms
# added to the references' starts (less to ours, whose second thread worked
# through the wait), which made the start-up ratios look smaller.
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8

# ---- the benchmarks -----------------------------------------------------------
results=$build/bench-results
mkdir -p "$results"
raw=$results/raw.txt
: >"$raw"
# A benchmark that fails leaves its rows "not run"; the others still run.
run() {
  echo "== $*" | tee -a "$raw"
  local began=$SECONDS
  "$@" 2>&1 | tee -a "$raw" || echo "FAILED (exit code ${PIPESTATUS[0]}): $*" | tee -a "$raw"
  echo "== took $((SECONDS - began)) s" | tee -a "$raw"
}

# Start-up runs are short and noisy, so three times as many.
run "$bin/bench_spawn" --runs $((runs * 3)) --first-paint "$bin/tilvane_bench_firstpaint.so" \
  --name ours "$build/tilvane" --name reference "$bin/bench_minimal_window" \
  --name text "$bin/bench_minimal_window" --arg --text \
  --name window "$bin/bench_minimal_window" --arg --window
# A single load of the photo is as short as a start and as easily struck by
# one of this machine's stalls (the same load took 54-91 ms in one run), so
# three times as many here too.
run "$bin/bench_photo" --runs $((runs * 3)) "$inputs/photo.jpg"
run "$bin/bench_framing" --runs "$runs" "$inputs/photo.jpg"
run "$bin/bench_gif" --rounds "$runs" "$inputs/still.gif" "$inputs/animation.gif" "$inputs/interlaced.gif"
run "$bin/bench_decode" --runs "$runs" --convert "$convert" \
  "$inputs/picture24.bmp" "$inputs/picture8.bmp" "$inputs/picture8.pcx" "$inputs/picture1.pcx"
run "$bin/bench_decode" --compare --repeat "$runs" "$inputs/picture24.bmp" "$inputs/picture8.bmp"
for _ in $(seq "$playbackRuns"); do
  run "$bin/bench_playback" --seconds "$playbackSeconds" "$inputs/playback.gif"
done
# The large animations once each: every frame is made in one first loop
# (20 s), and each phase is three quarters of the small GIF's, still 60
# frames or more.
largeSeconds=$((playbackSeconds * 3 / 4))
run "$bin/bench_playback" --seconds "$largeSeconds" --key play_gif --first-loop --loops 1 --typing 200 "$inputs/play.gif"
run "$bin/bench_playback" --seconds "$largeSeconds" --key play_webp --first-loop --loops 1 --typing 200 "$inputs/play.webp"
run "$bin/bench_typing" --keys 200
# Keys every 40 ms while the window pastes the 8192² interlaced PNG, five times.
run "$bin/bench_paste_latency" --rounds 5 "$inputs/memory/png-8192-interlaced.png"
run "$bin/bench_text_effects" --keys 200 --runs 15
run "$bin/bench_arc" --runs 15
run "$bin/bench_arc_typing" --keys 200
# Each against the format library's own command-line decoder; for WebP also
# against dwebp shrinking to the same 102 x 76 as the canvas (information).
run "$bin/bench_formats" --runs "$runs" --key png "$inputs/screen.png" -- "$(command -v pngtopnm)" {}
run "$bin/bench_formats" --runs "$runs" --key webp "$inputs/photo12.webp" -- "$(command -v dwebp)" {} -ppm -o /dev/null
run "$bin/bench_formats" --runs "$runs" --key webp_scaled "$inputs/photo12.webp" -- \
  "$(command -v dwebp)" {} -scale 102 76 -ppm -o /dev/null
run "$bin/bench_formats" --runs "$runs" --key heic "$inputs/photo12.heic" -- \
  "$(command -v heif-convert)" {} "$results/heif-convert.y4m"
run "$bin/bench_crafted" --runs "$runs" pcx_cut="$inputs/pcx-long-lines-cut.pcx" pcx="$inputs/pcx-long-lines.pcx" \
  gif_square="$inputs/gif-square-on-1x1.gif" gif_column="$inputs/gif-one-column.gif" photo200="$inputs/photo-200mp.jpg"
# Framing on a face, and the detector's hit rate on pictures composed from the portrait.
run "$bin/bench_faces" --runs "$runs" --portrait "$portrait" "$inputs/photo-face.jpg"
# What each crafted file costs `tilvane render` at 102, 2048 and 2048 zoomed
# to 8 x the fill, above a tiny picture.
run "$bin/bench_memory" --runs "$memoryRuns" --binary "$build/tilvane" "$inputs/memory"
# The same in the real window (Ctrl+F), and a batch of 100 rows with and without --frame face
# (after a warm-up of 10 rows each).
run "$bin/bench_face_window" --runs "$runs" --batch-runs 1 --tilvane "$build/tilvane" "$inputs/photo-face.jpg"
# Avatars at export size and from the command line, against ImageMagick.
run "$bin/bench_export" --runs "$runs" --tilvane "$build/tilvane" --convert "$convert" "$inputs/photo.jpg" "$results/export"
# The same photo at 2048 as PNG, JPEG and WebP, square and round, against the
# formats' own tools (djpeg, ffmpeg's scale and pad, cjpeg, cwebp, libpng's pnmtopng).
# Each of these runs takes seconds: three pairs are enough for a paired ratio.
run "$bin/bench_export" --stills --runs 3 --tilvane "$build/tilvane" "$inputs/photo.jpg" "$results/export"
# Undo and redo with the photo framed, 200 steps' memory, typing with recovery on.
run "$bin/bench_history" --runs "$runs" "$inputs/photo.jpg" "$inputs/photo-face.jpg"
# Saving and opening a project of the photo framed, and a ZIP bomb refused.
run "$bin/bench_project" --runs "$runs" "$inputs/photo.jpg" "$results/project"
# The large animations exported at 512 as GIF, WebP and MP4 against ffmpeg,
# and from the window with keys typed meanwhile; one pair each: each export
# takes seconds, and ours and the reference run back to back.
run "$bin/bench_animation" --runs 1 "$inputs/play.gif" "$inputs/play.webp" "$results/animation"
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
measured="$(((SECONDS - measureStart) / 60)) min $(((SECONDS - measureStart) % 60)) s"
else
  build=build-bench
  results=$build/bench-results
  raw=$results/raw.txt
  loadBefore="(not measured: table only)"
  loadAfter=$loadBefore
  measured="(not measured: table only)"
fi

# ---- the table ----------------------------------------------------------------
table=$results/table.md
grep '^RESULT ' "$raw" | awk -v runs="$runs" -v playbackRuns="$playbackRuns" -v seconds="$playbackSeconds" '
function median(key,    n, i, j, t, v) {
  n = count[key]
  if (n == 0) return ""
  for (i = 1; i <= n; i++) v[i] = values[key, i]
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function fmt(x) { return x == "" ? "—" : (x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x)) }
# kind: le (ours/reference at most target), ge (at least target), abs (ours at most
# target), plus (ours at most the reference plus target), idle (ours at most
# the reference plus target, and the key `still` 0: nothing was drawn), info (no target). The ratio is the median of the
# run-by-run ratios (key `paired`) where the benchmark gives them, otherwise the
# ratio of the two medians.
function row(label, unit, ours, ref, kind, target, still, paired,    o, r, ratio, verdict, t) {
  o = median(ours); r = ref == "" ? "" : median(ref)
  ratio = ""; verdict = "—"; t = "—"
  if (o != "" && r != "" && r > 0 && kind != "idle" && kind != "plus") ratio = o / r
  if (paired != "" && median(paired) != "") ratio = median(paired)
  if (o == "") { verdict = "not run" }
  else if (kind == "le" || kind == "ge") {
    t = (kind == "le" ? "≤ " : "≥ ") target " ×"
    if (ratio != "") verdict = (kind == "le" ? ratio <= target : ratio >= target) ? "PASS" : "MISS"
  } else if (kind == "abs") {
    t = "≤ " target " " unit
    verdict = o <= target ? "PASS" : "MISS"
  } else if (kind == "plus") {
    t = "≤ reference + " target " " unit
    verdict = (r != "" && o <= r + target) ? "PASS" : "MISS"
  } else if (kind == "idle") {
    t = "≤ idle + " target " " unit ", no frame drawn"
    verdict = (r != "" && o <= r + target && median(still) == 0) ? "PASS" : "MISS"
  }
  printf "| %s | %s %s | %s | %s | %s | %s |\n", label, fmt(o), unit, r == "" ? "—" : fmt(r) " " unit, \
    ratio == "" ? "—" : sprintf("%.2f ×", ratio), t, verdict
}
# The memory table’s rows of one crafted file: its peak above the same
# command on a tiny picture at each size, against its allowance (the file’s
# bytes + 64 MB, or 1.1 x its format’s own decoder’s peak), and the time.
function memoryRows(label, k,    n, i, sizes, names, o, a, t) {
  n = split("102 2048 2048_zoom8", sizes, " ")
  split("102|2048|2048 zoomed to 8 × fill", names, "|")
  for (i = 1; i <= n; i++) {
    o = median("memory." k "." sizes[i] ".above_mb"); a = median("memory." k "." sizes[i] ".allowance_mb")
    t = median("memory." k "." sizes[i] ".ms")
    printf "| %s, render --size %s: peak above a tiny picture (%s ms) | %s MB | — | — | ≤ %s MB | %s |\n", label, names[i], \
      fmt(t), fmt(o), fmt(a), o == "" ? "not run" : (o <= a ? "PASS" : "MISS")
  }
}
# The rows of one large animation: k is its key, name the format.
function animationRows(k, name) {
  row("2000 × 2000 " name " animation: GUI thread CPU per frame while every frame is made, most (in the first loop)", "ms", k ".gui_cpu_made_frame_max_ms", "", "abs", 4)
  row("same, most of any one frame in the first loops and steady play (holds the machine’s own stalls)", "ms", k ".gui_cpu_frame_max_ms", "", "info", "")
  row("same, median", "ms", k ".gui_cpu_frame_median_ms", "", "info", "")
  row("same, wall time in the GUI thread’s events per frame, 95th percentile (holds waits for the X server)", "ms", k ".gui_frame_p95_ms", "", "info", "")
  row("same, wall time, most", "ms", k ".gui_frame_max_ms", "", "info", "")
  row(name " steady play at 10 frames a second, whole process (reference: same window idle)", "% CPU", k ".playing_cpu_pct", k ".idle_cpu_pct", "abs", 10)
  row(name " first loop, every frame made once", "% CPU", k ".first_loop_cpu_pct", "", "info", "")
  row("Typing while the " name " plays (frames being made after a zoom): median", "ms", k ".typing_median_ms", "", "abs", 2)
  row("same, 90th percentile", "ms", k ".typing_p90_ms", "", "abs", 4)
  row(name " minimised (reference: same window minimised with no picture; no paint, no frame composed)", "% CPU", k ".minimised_cpu_pct", k ".idle_minimised_cpu_pct", "idle", 0.1, k ".minimised_still")
  row(name " hidden (reference: same window idle; no paint, no frame composed)", "% CPU", k ".hidden_cpu_pct", k ".idle_cpu_pct", "idle", 0.1, k ".hidden_still")
  row(name " frames held", "", k ".frames", "", "info", "")
}
# The rows of one 2048 still of the photo, square and round: k is its key.
function stillRows(k, name, encoder,    shape) {
  row("2048 " name " avatar of the 24 MP photo, no text, whole process (reference: djpeg -scale 3/8 | ffmpeg area scale and pad | " encoder ")", "ms", \
    "export.still_" k "_square_ms", "export.still_" k "_square_reference_ms", "le", 1.1, "", "export.still_" k "_square_over_reference")
  row("same, round (the reference’s circle from a mask made once)", "ms", \
    "export.still_" k "_round_ms", "export.still_" k "_round_reference_ms", "le", 1.1, "", "export.still_" k "_round_over_reference")
}
# The rows of one animated export: k is its key, name the input and format.
function animatedExportRows(k, name) {
  row(name " at 512 with both texts, whole process (reference: ffmpeg, same scale, crop and one text)", "ms", k ".ours_ms", k ".ffmpeg_ms", "le", 1, "", k ".over_ffmpeg")
  row("same, of which making the frames (decoding, composing, framing, the texts), every pass", "ms", k ".frames_ms", "", "info", "")
  row("same, of which encoding and writing", "ms", k ".encoder_ms", "", "info", "")
  row("same, peak memory above the idle process (the decoded animation included)", "MB", k ".peak_mb", "", "abs", 120)
  row("same, the encoder’s share (above the decoded animation and its canvas)", "MB", k ".encoder_mb", "", "info", "")
  row("same, file size (reference: ffmpeg’s file)", "bytes", k ".bytes", k ".ffmpeg_bytes", "info", "")
}
# The rows of one animated export from the window: k is its key, name the format.
function windowExportRows(k, name) {
  row("Typing while the window exports the 2000 × 2000 × 200 GIF as " name " at 512: median", "ms", k ".typing_median_ms", "", "abs", 2)
  row("same, 90th percentile", "ms", k ".typing_p90_ms", "", "abs", 4)
  row("same, peak memory above the idle window (the animation shown, the texts typed)", "MB", k ".peak_mb", "", "abs", 120)
  row("same, the export from the confirmation to the note", "ms", k ".export_ms", "", "info", "")
}
$1 == "RESULT" { key = $2; count[key]++; values[key, count[key]] = $3 + 0 }
END {
  print "| Figure | Ours | Reference | Ratio | Target | Result |"
  print "|---|---|---|---|---|---|"
  row("Start-up to first paint (reference: every caption of our window and both overlays’ start captions in plain Qt widgets, same faces, sizes and places)", "ms", "startup.ours_ms", "startup.window_ms", "le", 1.1, "", "startup.ours_over_window")
  row("Start-up CPU time to first paint (reference: that window)", "ms", "startup.ours_cpu_ms", "startup.window_cpu_ms", "le", 1.2)
  row("Start-up peak memory (reference: that window)", "MB", "startup.ours_hwm_mb", "startup.window_hwm_mb", "le", 1.2)
  row("Start-up to first paint (reference: empty Qt window)", "ms", "startup.ours_ms", "startup.reference_ms", "info", "", "", "startup.ours_over_reference")
  row("Start-up to first paint (reference: Qt window with the canvas’s two lines of Chinese text in the same faces)", "ms", "startup.ours_ms", "startup.text_ms", "info", "", "", "startup.ours_over_text")
  row("6000 × 4000 JPEG into the canvas, first load (reference: djpeg -scale 1/8 process)", "ms", "photo.load_ms", "photo.djpeg_ms", "le", 1.1, "", "photo.over_djpeg")
  row("same photo chosen again in the same window (reference: djpeg -scale 1/8 process)", "ms", "photo.repeat_ms", "photo.djpeg_ms", "le", 1.1, "", "photo.repeat_over_djpeg")
  row("same load (reference: libjpeg at 1/8 in process, decode only)", "ms", "photo.load_ms", "photo.libjpeg_ms", "info", "", "", "photo.over_libjpeg")
  row("Peak memory, photo shown (reference: same window before loading)", "MB", "photo.hwm_mb", "photo.base_hwm_mb", "abs", 48)
  row("Wheel notch on the 6000 × 4000 photo, GUI thread, median", "ms", "framing.notch_median_ms", "", "abs", 4)
  row("same, 90th percentile", "ms", "framing.notch_p90_ms", "", "abs", 8)
  row("Drag step on the photo zoomed to 8 × fill, GUI thread, median", "ms", "framing.drag_median_ms", "", "abs", 4)
  row("same, 90th percentile", "ms", "framing.drag_p90_ms", "", "abs", 8)
  row("Last notch of a zoom to 8 × fill until the sharp picture shows (reference: djpeg -scale at that scale)", "ms", "framing.sharp_ms", "framing.djpeg_ms", "le", 1.2, "", "framing.sharp_over_djpeg")
  row("Peak memory, photo zoomed to 8 × fill (reference: same window fitted)", "MB", "framing.zoomed_hwm_mb", "framing.base_hwm_mb", "abs", 60)
  row("Start-up CPU time to first paint (reference: empty Qt window)", "ms", "startup.ours_cpu_ms", "startup.reference_cpu_ms", "info", "")
  row("Start-up peak memory (reference: empty Qt window)", "MB", "startup.ours_hwm_mb", "startup.reference_hwm_mb", "info", "")
  row("GIF decode, 1000 × 1000 still (reference: giflib)", "MP/s", "gif.still.ours_mpps", "gif.still.giflib_mpps", "ge", 1.5, "", "gif.still.speedup")
  row("GIF decode, 500 × 500 × 100 frames (reference: giflib)", "MP/s", "gif.animation.ours_mpps", "gif.animation.giflib_mpps", "ge", 1.5, "", "gif.animation.speedup")
  row("GIF decode, 1000 × 1000 interlaced (reference: giflib)", "MP/s", "gif.interlaced.ours_mpps", "gif.interlaced.giflib_mpps", "ge", 1.5, "", "gif.interlaced.speedup")
  row("GIF decode, the three together (reference: giflib)", "MP/s", "gif.set.ours_mpps", "gif.set.giflib_mpps", "ge", 1.5, "", "gif.set.speedup")
  row("BMP 24-bit 3000 × 2000, whole process (reference: convert)", "MP/s", "decode.picture24_bmp.ours_mpps", "decode.picture24_bmp.convert_mpps", "ge", 1, "", "decode.picture24_bmp.speedup")
  row("BMP 8-bit 3000 × 2000, whole process (reference: convert)", "MP/s", "decode.picture8_bmp.ours_mpps", "decode.picture8_bmp.convert_mpps", "ge", 1, "", "decode.picture8_bmp.speedup")
  row("PCX 8-bit 3000 × 2000, whole process (reference: convert)", "MP/s", "decode.picture8_pcx.ours_mpps", "decode.picture8_pcx.convert_mpps", "ge", 1, "", "decode.picture8_pcx.speedup")
  row("PCX 1-bit 3000 × 2000, whole process (reference: convert)", "MP/s", "decode.picture1_pcx.ours_mpps", "decode.picture1_pcx.convert_mpps", "ge", 1, "", "decode.picture1_pcx.speedup")
  row("BMP 24-bit, in process (reference: QImage)", "MP/s", "decode.picture24_bmp.inproc_ours_mpps", "decode.picture24_bmp.inproc_qimage_mpps", "ge", 1, "", "decode.picture24_bmp.inproc_speedup")
  row("BMP 8-bit, in process (reference: QImage)", "MP/s", "decode.picture8_bmp.inproc_ours_mpps", "decode.picture8_bmp.inproc_qimage_mpps", "ge", 1, "", "decode.picture8_bmp.inproc_speedup")
  row("GIF playing, " seconds " s (reference: same window idle)", "% CPU", "playback.playing_cpu_pct", "playback.idle_cpu_pct", "abs", 2)
  row("GIF minimised (reference: same window minimised with no picture)", "% CPU", "playback.minimised_cpu_pct", "playback.idle_minimised_cpu_pct", "idle", 0.1, "playback.minimised_paints")
  row("GIF hidden (reference: same window idle)", "% CPU", "playback.hidden_cpu_pct", "playback.idle_cpu_pct", "idle", 0.1, "playback.hidden_paints")
  row("Frames shown while playing (10 expected)", "per s", "playback.playing_fps", "", "info", "")
  animationRows("play_gif", "GIF")
  animationRows("play_webp", "WebP")
  row("This machine: a fixed 1-ms computation’s thread CPU time, most of 200 (median below)", "ms", "play_gif.jitter_max_ms", "", "info", "")
  row("same, median", "ms", "play_gif.jitter_median_ms", "", "info", "")
  row("Typing: key press to overlay repainted, median of 200", "ms", "typing.median_ms", "", "abs", 2)
  row("Typing: 90th percentile", "ms", "typing.p90_ms", "", "info", "")
  row("Keys while an 8192² interlaced PNG is pasted (posted every 40 ms, to overlay repainted): 90th percentile", "ms", "paste.key_p90_ms", "", "abs", 100)
  row("same, the paste to the picture shown", "ms", "paste.load_ms", "", "info", "")
  row("Typing, outline on and an emoji in the text: median of 200", "ms", "text.typing_median_ms", "", "abs", 2)
  row("Typing, outline on and an emoji in the text: 90th percentile", "ms", "text.typing_p90_ms", "", "abs", 4)
  row("1024 export with both outlines, the drawing (reference: the same drawing without)", "ms", "text.render_outline_ms", "text.render_plain_ms", "le", 1.2, "", "text.render_outline_over_plain")
  row("same, the whole PNG export (without them the PNG is a palette)", "ms", "text.export_outline_ms", "text.export_plain_ms", "info", "", "", "text.export_outline_over_plain")
  row("1024 export, both texts on arcs and a 45° linear gradient, the drawing (reference: the same drawing straight on the flat background)", "ms", "arc.render_ms", "arc.render_plain_ms", "le", 1.3, "", "arc.render_over_plain")
  row("same, the whole PNG export (the flat one’s PNG is a palette)", "ms", "arc.export_ms", "arc.export_plain_ms", "info", "", "", "arc.export_over_plain")
  row("same with a radial gradient, the whole PNG export", "ms", "arc.export_radial_ms", "arc.export_radial_plain_ms", "info", "", "", "arc.export_radial_over_plain")
  row("Arc text with outline and emoji laid out and drawn at 102, as on each keystroke: median", "ms", "arc.draw102_median_ms", "", "info", "")
  row("same, 90th percentile", "ms", "arc.draw102_p90_ms", "", "info", "")
  row("Typing on the top arc (outline, an emoji, a 45° gradient under it): median of 200", "ms", "arc.typing_median_ms", "", "abs", 2)
  row("Typing on the top arc: 90th percentile", "ms", "arc.typing_p90_ms", "", "abs", 4)
  row("4000 × 3000 PNG screenshot into the canvas (reference: pngtopnm process)", "ms", "formats.png.load_ms", "formats.png.ref_ms", "le", 1.2, "", "formats.png.over_ref")
  row("Peak memory, PNG shown (reference: same window before loading)", "MB", "formats.png.hwm_mb", "formats.png.base_hwm_mb", "abs", 60)
  row("4000 × 3000 WebP into the canvas (reference: dwebp process)", "ms", "formats.webp.load_ms", "formats.webp.ref_ms", "le", 1.2, "", "formats.webp.over_ref")
  row("same load (reference: dwebp -scale 102 76 process)", "ms", "formats.webp_scaled.load_ms", "formats.webp_scaled.ref_ms", "info", "", "", "formats.webp_scaled.over_ref")
  row("Peak memory, WebP shown (reference: same window before loading)", "MB", "formats.webp.hwm_mb", "formats.webp.base_hwm_mb", "abs", 60)
  row("12 MP HEIC into the canvas (reference: heif-convert to y4m process)", "ms", "formats.heic.load_ms", "formats.heic.ref_ms", "le", 1.2, "", "formats.heic.over_ref")
  row("same load (reference: libheif to RGBA in process, decode only)", "ms", "formats.heic.load_ms", "formats.heic.libheif_ms", "info", "")
  row("Peak memory, HEIC shown (reference: same window before loading)", "MB", "formats.heic.hwm_mb", "formats.heic.base_hwm_mb", "info", "")
  row("same, the window’s peak above itself before loading (reference: heif-convert’s whole-process peak on the file)", "MB", "formats.heic.extra_hwm_mb", "formats.heic.ref_hwm_mb", "plus", 10)
  row("Peak memory, libheif alone decoding the HEIC", "MB", "formats.heic.libheif_hwm_mb", "", "info", "")
  row("PCX 1 × 32767, 65535-byte lines, 34 MB cut short, refused (reference: reading the file alone)", "ms", "crafted.pcx_cut.load_ms", "crafted.pcx_cut.read_ms", "abs", 200)
  row("same, peak memory above the idle window", "MB", "crafted.pcx_cut.extra_mb", "", "abs", 64)
  row("PCX the same, complete at 68 MB, loaded (reference: reading the file alone)", "ms", "crafted.pcx.load_ms", "crafted.pcx.read_ms", "abs", 200)
  row("same, peak memory above the idle window and the file", "MB", "crafted.pcx.extra_over_file_mb", "", "abs", 64)
  row("GIF 1 × 1 screen, one 65535 × 65535 frame (1.5 MB), loaded", "ms", "crafted.gif_square.load_ms", "", "abs", 200)
  row("same, peak memory above the idle window", "MB", "crafted.gif_square.extra_mb", "", "abs", 64)
  row("GIF one column of a 65535 × 32767 frame (0.8 MB), loaded", "ms", "crafted.gif_column.load_ms", "", "abs", 200)
  row("same, peak memory above the idle window", "MB", "crafted.gif_column.extra_mb", "", "abs", 64)
  row("200 MP baseline JPEG into the canvas (reference: djpeg -scale 1/8 process)", "ms", "crafted.photo200.load_ms", "crafted.photo200.djpeg_ms", "le", 1.2, "", "crafted.photo200.over_djpeg")
  row("same, peak memory above the idle window and the file", "MB", "crafted.photo200.extra_over_file_mb", "", "abs", 48)
  row("1024 PNG avatar over the 24 MP photo, whole process (reference: convert -thumbnail, one text)", "ms", "export.process_png_ms", "export.magick_png_ms", "le", 1, "", "export.process_png_over_magick")
  row("1024 JPEG avatar, same (reference: convert)", "ms", "export.process_jpg_ms", "export.magick_jpg_ms", "le", 1, "", "export.process_jpg_over_magick")
  stillRows("png", "PNG", "pnmtopng -paeth -compression=4 -comp_strategy=filtered")
  stillRows("jpg", "JPEG", "cjpeg -quality 92 -sample 1x1")
  stillRows("webp", "WebP", "cwebp -q 90; round: cwebp -lossless -q 70")
  row("1024 PNG export in the window: the first (decodes the photo for the size)", "ms", "export.first_png_ms", "", "info", "")
  row("1024 PNG export in the window: later ones", "ms", "export.png_ms", "", "info", "")
  row("1024 JPEG export in the window", "ms", "export.jpeg_ms", "", "info", "")
  row("Framing on a face in the 6000 × 4000 photo: bytes in hand to the framing computed, median of later requests", "ms", "faces.request_ms", "", "abs", 150)
  row("same, the first request of a process (opens the face module, reads the cascade)", "ms", "faces.first_ms", "", "info", "")
  row("same, decoding the search copy (the JPEG at 1/8, turned)", "ms", "faces.decode_ms", "", "info", "")
  row("same, the search", "ms", "faces.search_ms", "", "info", "")
  row("same, CPU time of all threads per request", "ms", "faces.cpu_ms", "", "info", "")
  row("Face detector: composed faces found (faces of 5–40 % of the short side on photo crops and a gradient)", "%", "faces.hit_rate_pct", "", "info", "")
  row("Face detector: faces found where there is none (those pictures and 4 without a face)", "", "faces.false_faces", "", "info", "")
  row("Framing on a face in the window (the same photo): Ctrl+F to the framed picture shown, median", "ms", "facewin.shown_ms", "", "abs", 150)
  row("same, the GUI thread’s longest event meanwhile, median of the requests", "ms", "facewin.longest_ms", "", "abs", 4)
  row("same, the longest of a process’s nine requests (wall time: other processes hold the core at times)", "ms", "facewin.longest_max_ms", "", "info", "")
  row("same, the most CPU time one GUI event took", "ms", "facewin.longest_cpu_max_ms", "", "info", "")
  row("same, the first Ctrl+F of a process, at once after the photo shows (the module still opening)", "ms", "facewin.first_ms", "", "info", "")
  row("render --batch, 100 rows of that photo at 256 PNG with --frame face (reference: the same rows without)", "ms", "facewin.batch_face_ms", "facewin.batch_plain_ms", "le", 3, "", "facewin.batch_face_over_plain")
  row("same rows framed alike by --fill --zoom --centre, no search (reference: the rows without)", "ms", "facewin.batch_zoomed_ms", "facewin.batch_plain_ms", "info", "", "", "facewin.batch_zoomed_over_plain")
  row("render --batch, 1,000 avatars 256 PNG (reference: one convert per avatar)", "per s", "batch.ours_per_s", "batch.magick_per_s", "ge", 40, "", "batch.speedup")
  row("Undo of a text move with the 6000 × 4000 photo framed, GUI thread to the repaint, median", "ms", "history.undo_move_ms", "", "abs", 4)
  row("same, redo", "ms", "history.redo_move_ms", "", "abs", 4)
  row("Undo of a picture change (reference: loading the photo)", "ms", "history.undo_picture_ms", "history.load_ms", "le", 1.1, "", "history.undo_picture_over_load")
  row("same, redo", "ms", "history.redo_picture_ms", "history.load_ms", "le", 1.1, "", "history.redo_picture_over_load")
  row("Memory held by 200 steps of text moves (resident, above the same window before them)", "MB", "history.moves200_mb", "", "abs", 8)
  row("Typing with recovery writing: median", "ms", "history.typing_median_ms", "", "abs", 2)
  row("same, 90th percentile", "ms", "history.typing_p90_ms", "", "abs", 4)
  row("Project of the framed 6000 × 4000 photo opened and its picture decoded for the canvas (reference: the photo read and decoded alone)", "ms", "project.open_ms", "project.load_ms", "le", 1.2, "", "project.open_over_load")
  row("same project saved (reference: the photo’s bytes and the 256 thumbnail written, rendered and encoded)", "ms", "project.save_ms", "project.write_ms", "le", 1.2, "", "project.save_over_write")
  row("same project saved without the thumbnail (what recovery may write)", "ms", "project.save_bare_ms", "", "info", "")
  row("same, not flushed to the disk", "ms", "project.save_quick_ms", "", "info", "")
  row("ZIP bomb (2 GB in 13.5 MB, its directory declaring 200 bytes) refused", "ms", "project.bomb_ms", "", "abs", 100)
  row("same, peak memory above the process before it", "MB", "project.bomb_mb", "", "abs", 16)
  animatedExportRows("anim.gif_gif", "2000 × 2000 × 200 GIF → GIF")
  animatedExportRows("anim.gif_webp", "2000 × 2000 × 200 GIF → WebP")
  animatedExportRows("anim.gif_mp4", "2000 × 2000 × 200 GIF → MP4")
  animatedExportRows("anim.webp_gif", "2000 × 2000 × 200 WebP → GIF (ffmpeg reads the GIF)")
  animatedExportRows("anim.webp_webp", "2000 × 2000 × 200 WebP → WebP (ffmpeg reads the GIF)")
  animatedExportRows("anim.webp_mp4", "2000 × 2000 × 200 WebP → MP4 (ffmpeg reads the GIF)")
  memoryRows("Animated WebP, canvas 32520 × 2049, two 1 × 1 frames (152 B)", "webp-anim-wide")
  memoryRows("Animated WebP 8192², 16 frames (908 B; libwebp holds a lossless frame whole)", "webp-anim-8192")
  memoryRows("GIF, screen 8192², four full frames, restore to previous (109 KB)", "gif-8192-four")
  memoryRows("GIF, screen 8192², two 1 × 1 frames (11 KB)", "gif-8192-tiny-frames")
  memoryRows("GIF 8192², one interlaced frame (27 KB)", "gif-8192-interlaced")
  memoryRows("PNG 8192², interlaced (232 KB)", "png-8192-interlaced")
  memoryRows("PNG 8192² (216 KB)", "png-8192")
  memoryRows("Icon whose PNG entry is 8192², interlaced (232 KB)", "icon-png-8192")
  memoryRows("JPEG baseline grey 65500², cut short after 202 bytes", "jpeg-65500-cut")
  memoryRows("JPEG progressive grey 8200², 16 × 16 of data (libjpeg holds every coefficient)", "jpeg-progressive-8200")
  memoryRows("PCX 8192² (2.1 MB)", "pcx-8192")
  memoryRows("BMP 1-bit 8192² (8.4 MB)", "bmp-1bit-8192")
  memoryRows("WebP lossless still 8192² (42 B; libwebp holds it whole)", "webp-lossless-8192")
  memoryRows("HEIC 8192² (libheif decodes it whole)", "heic-8192")
  memoryRows("AVIF 8192² (libheif decodes it whole)", "avif-8192")
  windowExportRows("anim.window_gif", "GIF")
  windowExportRows("anim.window_webp", "WebP")
  windowExportRows("anim.window_mp4", "MP4")
  # Where start-up goes: the median moment each step ends, after the spawn.
  print ""
  print "| Start-up step (ends at, after the spawn) | Ours | Reference window | Empty window | Window with the two lines |"
  print "|---|---|---|---|---|"
  n = split("main arguments application style icon font_substitutions translation definition window_built window_actions shown expose", steps, " ")
  for (i = 1; i <= n; i++)
    printf "| %s | %s ms | %s ms | %s ms | %s ms |\n", steps[i], fmt(median("startup.ours.step." steps[i] "_ms")), \
      fmt(median("startup.window.step." steps[i] "_ms")), fmt(median("startup.reference.step." steps[i] "_ms")), \
      fmt(median("startup.text.step." steps[i] "_ms"))
  printf "| first paint | %s ms | %s ms | %s ms | %s ms |\n", fmt(median("startup.ours_ms")), fmt(median("startup.window_ms")), \
    fmt(median("startup.reference_ms")), fmt(median("startup.text_ms"))
}' >"$table"

{
  echo
  echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -m | awk '/^Mem:/ { print $2 " MB" }') memory"
  echo "Load average before: $loadBefore; after: $loadAfter; measuring took $measured"
  echo "Medians of $runs runs ($((runs * 3)) for start-up and the large photo, $playbackRuns for playback, $playbackSeconds s per phase, $((playbackSeconds * 3 / 4)) s for the large animations); raw output in $raw"
  echo
  cat "$table"
} | tee "$results/summary.txt"
