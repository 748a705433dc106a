#!/usr/bin/env bash
# An animated avatar as a person makes one: an animated GIF chosen with the
# picture button, filled into the square (Ctrl+9), two texts typed, and the
# avatar exported through the export dialog and the save dialog as an
# animated GIF, WebP and MP4. Each file has every frame (ffprobe, webpinfo),
# the texts' black is on every frame, and the command line makes the same
# files from the same settings.
binary=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"
for tool in ffprobe ffmpeg webpinfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh test installs it)"
done

desktop="$HOME/Desktop"
mkdir -p "$desktop"
set_desktop "$desktop"

# Eight frames of a yellow square moving over a blue ground: no black in it.
gif="$work/play.gif"
frames=()
for i in $(seq 0 7); do
  frames+=(\( -size 160x120 xc:'#2050c0' -fill '#f0d020' -draw "rectangle $((i * 14)),$((i * 8)) $((i * 14 + 40)),$((i * 8 + 40))" \))
done
convert -delay 10 "${frames[@]}" -loop 0 "$gif" || fail "ImageMagick made no GIF"

shown_windows() { xdotool search --onlyvisible --classname '^tilvane$' 2>/dev/null | wc -l; }
# Waits for one more window than there were ($1).
wait_new_window() {
  for _ in $(seq 100); do
    [ "$(shown_windows)" -gt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }

start_app
# 按钮1 (8,12, 88x32) opens the picture dialog; its name field takes the path.
before=$(shown_windows)
click 52 28
wait_new_window "$before" || fail "no picture dialog"
sleep 0.5
xdotool type --delay 10 "$gif"
xdotool key Return
for _ in $(seq 100); do [ "$(shown_windows)" -le "$before" ] && break; sleep 0.1; done
sleep 1
xdotool windowfocus --sync "$wid"
xdotool key ctrl+9
# 编辑框1 (73,61, 116x16) and 编辑框2 (74,85, 115x16).
click 131 69
xdotool type --delay 20 'HELLO'
click 131 93
xdotool type --delay 20 'WORLD'
sleep 0.3

# The format list's last entries: GIF, WebP, APNG and MP4 animations, then
# the messenger preset. End, then Up so many times, picks one.
export_as() {
  local ups=$1 ending=$2
  local before
  before=$(shown_windows)
  xdotool windowfocus --sync "$wid" key ctrl+shift+s
  dialog=$(wait_window '导出头像') || fail "no export dialog for $ending"
  # The size box has the focus; the animated entries are enabled once the
  # module is found (off the GUI thread).
  xdotool key ctrl+a
  xdotool type --delay 20 '256'
  sleep 2
  xdotool key Tab Tab End
  for _ in $(seq "$ups"); do xdotool key Up; done
  xdotool key Return
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^导出头像$' >/dev/null 2>&1 || break; sleep 0.1; done
  # The save dialog suggests 头像.<ending> on the desktop.
  wait_new_window "$before" || fail "no save dialog for $ending"
  sleep 0.5
  xdotool key Return
  for _ in $(seq 600); do [ -s "$desktop/头像.$ending" ] && break; sleep 0.1; done
  [ -s "$desktop/头像.$ending" ] || fail "no $ending written"
  # The progress window goes when the file is whole.
  for _ in $(seq 100); do [ "$(shown_windows)" -le "$before" ] && break; sleep 0.1; done
  sleep 0.5
}
export_as 4 gif
export_as 3 webp
export_as 1 mp4
xdotool windowfocus --sync "$wid" key Escape
wait_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code"

# Every frame is there, at 256, in each file.
count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
[ "$(count_frames "$desktop/头像.gif")" = 8 ] || fail "the GIF has $(count_frames "$desktop/头像.gif") frames"
[ "$(count_frames "$desktop/头像.mp4")" = 8 ] || fail "the MP4 has $(count_frames "$desktop/头像.mp4") frames"
webp_frames=$(webpinfo "$desktop/头像.webp" | grep -c 'Duration:' || true)
[ "$webp_frames" = 8 ] || fail "the WebP has $webp_frames frames"
[ "$(identify -format '%W %H\n' "$desktop/头像.gif" | sort -u)" = "256 256" ] || fail "the GIF is not 256 x 256"
[ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$desktop/头像.mp4")" = "256,256" ] ||
  fail "the MP4 is not 256 x 256"

# The texts are on every frame: the picture has no black, the texts are black.
mkdir -p "$work/frames"
convert "$desktop/头像.gif" -coalesce "$work/frames/gif-%d.png"
convert "$desktop/头像.webp" -coalesce "$work/frames/webp-%d.png"
ffmpeg -v error -i "$desktop/头像.mp4" "$work/frames/mp4-%d.png"
dark() { convert "$1" -colorspace gray -threshold 20% -format '%[fx:round((1-mean)*w*h)]' info:; }
for kind in gif webp mp4; do
  shopt -s nullglob
  files=("$work/frames/$kind"-*.png)
  [ "${#files[@]}" = 8 ] || fail "$kind: ${#files[@]} frames decoded"
  for frame in "${files[@]}"; do
    n=$(dark "$frame")
    [ "$n" -gt 150 ] || fail "$kind: ${frame##*/} shows $n pixels of the texts' black"
  done
done
# In a middle frame the text's black is where the text is: the same place as
# in the first frame, though the square has moved under it.
for kind in gif webp mp4; do
  first=$(ls "$work/frames/$kind"-*.png | sort -V | head -n1)
  middle=$(ls "$work/frames/$kind"-*.png | sort -V | sed -n 5p)
  a=$(convert "$first" -colorspace gray -threshold 20% -negate -trim -format '%@' info:)
  b=$(convert "$middle" -colorspace gray -threshold 20% -negate -trim -format '%@' info:)
  # WxH+X+Y; the lossy formats may move an edge by a pixel or two.
  read -r aw ah ax ay <<<"$(tr 'x+' '  ' <<<"$a")"
  read -r bw bh bx by <<<"$(tr 'x+' '  ' <<<"$b")"
  for d in $((aw - bw)) $((ah - bh)) $((ax - bx)) $((ay - by)); do
    [ "${d#-}" -le 3 ] || fail "$kind: the text's black lies at $a in the first frame, at $b in the middle one"
  done
done

# The command line, with the same settings, makes the same files.
for ending in gif webp mp4; do
  "$binary" render --picture "$gif" --fill --text1 HELLO --text2 WORLD --size 256 -o "$work/cli.$ending" ||
    fail "the command line failed for $ending"
  cmp -s "$work/cli.$ending" "$desktop/头像.$ending" || fail "the command line's $ending differs from the window's"
done
echo "1 passed, 0 failed"
