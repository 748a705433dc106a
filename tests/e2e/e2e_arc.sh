#!/usr/bin/env bash
# A badge as a person makes it: a name typed and moved up to the rim, set
# around the top of the circle from the canvas menu; a title moved down and
# set around the bottom; a gradient from the 背景渐变 dialog; the round
# preview dims the corners; the avatar exported at 1024 is the renderer's
# vectors, not the 102 enlarged; the command line makes the same avatar, the
# saved 102 and the 1024 alike.
binary=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"

desktop="$HOME/Desktop"
mkdir -p "$desktop"
set_desktop "$desktop"
start_app

click() { xdotool mousemove $((X + $1)) $((Y + $2)) click --repeat "${3:-1}" --delay 40 1; }
key() { xdotool key --delay 60 "$@"; }
# The canvas menu, opened by a right click in the canvas's middle.
canvas_menu() {
  xdotool mousemove $((X + 77)) $((Y + 181)) click 3
  sleep 0.5
}
# The average grey of a corner of a screenshot (0..65535).
corner_grey() { convert "$1" -crop 6x6+0+0 +repage -colorspace Gray -format '%[fx:int(65535*mean)]' info:; }

# The name: typed where the window starts (编辑框1), moved up to the rim and a little left.
xdotool type --delay 30 'ZHANG SAN'
click 30 69       # 文字1: the text the arrows move
click 333 73 16   # ↑
click 305 97 3    # ←
# The title: 编辑框2, chosen with its radio button, moved down.
click 120 93
xdotool type --delay 30 'DESIGNER'
click 30 93       # 文字2
click 332 118 14  # ↓
click 305 97 4    # ←

# 文字1效果 ▸ 沿圆排列 ▸ 上弧: the menu's last two entries are the texts' effects.
canvas_menu
key Up Up Right Up Right Down Return
sleep 0.3
# 文字2效果 ▸ 沿圆排列 ▸ 下弧.
canvas_menu
key Up Right Up Right Down Down Return
sleep 0.3

# 背景渐变... (above the framing entries, disabled without a picture, and
# 打开图片时自动对准人脸): 线性 from the grey background to white, top to bottom, OK.
canvas_menu
key Up Up Up Up Up Up Up Return
dialog=$(wait_window '背景渐变') || fail "no gradient dialog"
# Beside the window, so the canvas shows.
xdotool windowmove --sync "$dialog" $((X + WIDTH + 20)) "$Y"
xdotool windowfocus --sync "$dialog"
key Right
sleep 0.3
settled "$work/preview.png"   # shown live, before OK
key Return
sleep 0.5
xdotool search --onlyvisible --name '^背景渐变$' >/dev/null 2>&1 && fail "the gradient dialog stayed open"
xdotool windowfocus --sync "$wid"
settled "$work/badge.png"
[ "$(compare -metric AE "$work/preview.png" "$work/badge.png" null: 2>&1 || true)" = 0 ] \
  || fail "the canvas after OK differs from the live preview"

# The round preview dims the corners on screen only.
canvas_menu
key Up Up Up Return
settled "$work/round.png"
[ "$(corner_grey "$work/round.png")" -lt "$(corner_grey "$work/badge.png")" ] || fail "the round preview did not dim the corners"

# Saved (生成/保存): the canvas's pixels without the preview's dimming.
click $((163 + 44)) $((130 + 16))
box=$(wait_window '生成完毕') || fail "no confirmation box"
saved="$desktop/头像文件.jpg"
[ -f "$saved" ] || fail "no avatar file"
diff=$(compare -metric AE "bmp:$saved" "$work/badge.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "the saved avatar differs from the canvas in $diff places"
xdotool windowfocus --sync "$box" key Return
sleep 0.3

# Exported at 1024 (Ctrl+Shift+S: the size typed, then the file dialog's suggestion).
xdotool windowfocus --sync "$wid"
key ctrl+shift+s
export_box=$(wait_window '导出头像') || fail "no export dialog"
xdotool windowfocus --sync "$export_box"
key ctrl+a
xdotool type --delay 30 '1024'
key Return
sleep 1
file_dialog=$(xdotool search --onlyvisible --classname '^tilvane$' 2>/dev/null | grep -vx "$wid" | head -n1 || true)
[ -n "$file_dialog" ] || fail "no file dialog"
xdotool windowfocus --sync "$file_dialog"
key Return
exported="$desktop/头像.png"
for _ in $(seq 50); do [ -s "$exported" ] && break; sleep 0.1; done
[ -s "$exported" ] || fail "nothing exported"
[ "$(identify -format '%wx%h' "$exported")" = 1024x1024 ] || fail "export size $(identify -format '%wx%h' "$exported")"

xdotool windowfocus --sync "$wid" key Escape
wait_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code"

# The command line, from what the window did: 16 steps up and 3 left, 14 down and 4 left, 2 pixels each.
common=(render --text1 'ZHANG SAN' --text2 DESIGNER --pos1 26,1 --pos2 24,84 --arc1 top --arc2 bottom --gradient white,90)
"$binary" "${common[@]}" -o "$work/cli.bmp" || fail "render 102 failed"
cmp -s "$work/cli.bmp" "$saved" || fail "the command line's 102 differs from the saved avatar"
"$binary" "${common[@]}" --size 1024 -o "$work/cli.png" || fail "render 1024 failed"
diff=$(compare -metric AE "$work/cli.png" "$exported" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "the command line's 1024 differs from the export in $diff places"
# Crisp: drawn at 1024, not the 102 enlarged.
convert "bmp:$saved" -filter Triangle -resize 1024x1024 "$work/enlarged.png"
blur=$(compare -metric AE -fuzz 10% "$exported" "$work/enlarged.png" null: 2>&1 || true)
[ "${blur%%.*}" -gt 5000 ] || fail "the export looks like the 102 enlarged ($blur pixels differ)"
echo "1 passed, 0 failed"
