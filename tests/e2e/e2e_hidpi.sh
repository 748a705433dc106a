#!/usr/bin/env bash
# At twice the pixel density (QT_SCALE_FACTOR=2) the window is the 1x layout
# at twice the size: the same clicks, doubled, reach the same controls, the
# colour popup included; and the saved avatar is byte for byte the one saved
# at 1x after the same steps.
binary=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"

desktop="$HOME/桌面"
mkdir -p "$desktop"
set_desktop "$desktop"

# Places in the client area at 1x.
click() { xdotool mousemove $((X + $1 * scale)) $((Y + $2 * scale)) click 1; }
shown_windows() { xdotool search --onlyvisible --classname '^tilvane$' 2>/dev/null | wc -l; }

save_at() {
  scale=$1
  export QT_SCALE_FACTOR=$scale
  start_app
  [ "$WIDTH" = $((384 * scale)) ] && [ "$HEIGHT" = $((249 * scale)) ] ||
    fail "at ${scale}x the window is ${WIDTH}x$HEIGHT"
  xdotool type --delay 20 'Hi'
  xdotool key Tab
  xdotool type --delay 20 'Yo'
  # 颜色选择器1 (157,16, 40x24) opens its popup below itself, at 157,40; the
  # red box (12: row 2, column 6) has its centre 103,31 inside the popup.
  before=$(shown_windows)
  click 177 28
  for _ in $(seq 50); do [ "$(shown_windows)" -gt "$before" ] && break; sleep 0.1; done
  [ "$(shown_windows)" -gt "$before" ] || fail "no colour popup at ${scale}x"
  click $((157 + 103)) $((40 + 31))
  for _ in $(seq 50); do [ "$(shown_windows)" -le "$before" ] && break; sleep 0.1; done
  # 按钮6 (163,130, 88x32)
  click 207 146
  box=$(wait_window '生成完毕') || fail "no confirmation box at ${scale}x"
  cp "$desktop/头像文件.jpg" "$2"
  xdotool windowfocus --sync "$box" key Return
  sleep 0.3
  xdotool windowfocus --sync "$wid" key Escape
  wait_exit
  [ "$exit_code" = 0 ] || fail "exit code $exit_code at ${scale}x"
  rm -f "$desktop/头像文件.jpg"
}

save_at 1 "$work/at1.bmp"
save_at 2 "$work/at2.bmp"
# The background really is the red picked in the popup (BMP rows are BGR,
# bottom-up; the first pixel is the bottom-left corner).
[ "$(od -An -tx1 -j54 -N3 "$work/at2.bmp" | tr -d ' ')" = 0000ff ] || fail "the 2x avatar is not on red"
cmp -s "$work/at1.bmp" "$work/at2.bmp" ||
  fail "the avatar saved at 2x differs from the one at 1x in $(compare -metric AE "bmp:$work/at1.bmp" "bmp:$work/at2.bmp" null: 2>&1) pixels"
echo "1 passed, 0 failed"
