#!/usr/bin/env bash
# Framing on faces as a person does it: a photo with two faces opened, Ctrl+F
# frames the larger (the canvas equals `tilvane render --frame face`), Ctrl+F
# again the smaller, and again the larger; with the automatic entry on (in the
# settings of an earlier run) the photo shows framed on its face at once; a
# batch with --frame face frames every face (framing a row's avatar on its
# face again changes next to nothing; its fit placement shows the face too
# small to be found).
binary=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"

portrait=$(readlink -f "$(dirname "$0")/../../../shared/testimages/faces/astronaut.png")
[ -f "$portrait" ] || fail "no portrait at $portrait"
command -v convert >/dev/null || fail "ImageMagick's convert is missing"
set_desktop "$HOME/Desktop"

# A grainy background with the portrait at known places and sizes.
compose() { # output, then "size+x+y" for each portrait
  local out=$1 args=() p
  shift
  for p in "$@"; do
    args+=(\( "$portrait" -resize "${p%%+*}x${p%%+*}" \) -geometry "+${p#*+}" -composite)
  done
  convert -seed 3 -size 400x250 plasma:fractal -blur 0x2 -resize '1600x1000!' -attenuate 0.3 +noise Gaussian \
    "${args[@]}" -quality 92 "$out"
}
compose "$work/two.jpg" 520+100+250 320+1150+500
compose "$work/left.jpg" 500+100+250
compose "$work/right.jpg" 450+1050+300
compose "$work/top.jpg" 400+600+0

# Starts the program with a picture and waits for its window.
start_with() { start_app "$1"; }

# The canvas once two screenshots in a row agree and it differs from $2
# (when given): the change has landed; a failure when it does not.
settled() {
  local out=$1 before=${2:-}
  shoot "$out"
  for _ in $(seq 50); do
    sleep 0.2
    shoot "$work/again.png"
    if [ "$(compare -metric AE "$out" "$work/again.png" null: 2>&1 || true)" = 0 ]; then
      [ -z "$before" ] && return 0
      [ "$(compare -metric AE "$out" "$before" null: 2>&1 || true)" != 0 ] && return 0
    fi
    mv "$work/again.png" "$out"
  done
  fail "the canvas did not settle on something new ($out)"
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]; }

# What the command line makes of the window's start (its two texts) framed
# on the face.
"$binary" render --picture "$work/two.jpg" --frame face --text1 文字1 --text2 文字2 --size 102 -o "$work/cli-face.png" \
  || fail "render --frame face failed"

start_with "$work/two.jpg"
settled "$work/fit.png"
xdotool key ctrl+f
settled "$work/first.png" "$work/fit.png"
differs "$work/first.png" "$work/cli-face.png" && fail "the canvas framed on the face differs from render --frame face"
xdotool key ctrl+f
settled "$work/second.png" "$work/first.png"
xdotool key ctrl+f
settled "$work/third.png" "$work/second.png"
differs "$work/third.png" "$work/first.png" && fail "the third Ctrl+F did not come back to the larger face"
# The smaller face, framed alone in a picture of its own, looks the same.
compose "$work/small.jpg" 320+1150+500
"$binary" render --picture "$work/small.jpg" --frame face --text1 文字1 --text2 文字2 --size 102 -o "$work/cli-small.png"
rmse=$(compare -metric RMSE "$work/second.png" "$work/cli-small.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
awk -v e="$rmse" 'BEGIN { exit !(e < 0.05) }' || fail "the second Ctrl+F is not on the smaller face (RMSE $rmse)"
# Each Ctrl+F is one step: Ctrl+Z goes back through them to the fit placement.
xdotool key ctrl+z
settled "$work/undone.png" "$work/third.png"
differs "$work/undone.png" "$work/second.png" && fail "undo did not give back the smaller face"
xdotool key ctrl+z ctrl+z
settled "$work/undone2.png" "$work/undone.png"
differs "$work/undone2.png" "$work/fit.png" && fail "three undos did not give back the fit placement"
xdotool key Escape
wait_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code"

# The automatic entry turned on in an earlier run: the photo shows framed on
# its face without a key pressed.
mkdir -p "$XDG_CONFIG_HOME/Tilvane"
printf '[faces]\nframeNewPictures=true\n' >"$XDG_CONFIG_HOME/Tilvane/Tilvane.conf"
start_with "$work/two.jpg"
settled "$work/auto.png" "$work/fit.png"
differs "$work/auto.png" "$work/first.png" && fail "the automatic framing differs from Ctrl+F"
xdotool key Escape
wait_exit

# A batch: every row framed on its face.
printf 'name,picture\nleft,left.jpg\nright,right.jpg\ntop,top.jpg\ntwo,two.jpg\n' >"$work/rows.csv"
"$binary" render --batch "$work/rows.csv" --out-dir "$work/out" --frame face --size 256 2>"$work/batch.log" \
  || fail "the batch failed: $(cat "$work/batch.log")"
grep -q 'no face' "$work/batch.log" && fail "a face was not found: $(cat "$work/batch.log")"
for row in left right top two; do
  [ -f "$work/out/$row.png" ] || fail "no avatar for $row"
  "$binary" render --picture "$work/out/$row.png" --frame face --size 256 -o "$work/again-$row.png" 2>"$work/again.log"
  grep -q 'no face' "$work/again.log" && fail "no face in the avatar made for $row"
  # The face is found again a few pixels off, so compared at 16 x 16: 0.05 to
  # 0.14 here, against 0.4 for an avatar framed elsewhere (a fill zoomed 2 x).
  convert "$work/out/$row.png" -resize '16x16!' "$work/a16.png"
  convert "$work/again-$row.png" -resize '16x16!' "$work/b16.png"
  rmse=$(compare -metric RMSE "$work/a16.png" "$work/b16.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
  awk -v e="$rmse" 'BEGIN { exit !(e < 0.2) }' || fail "$row is not framed on its face (RMSE $rmse after framing again)"
  "$binary" render --picture "$work/$row.jpg" --size 256 -o "$work/fit-$row.png"
  differs "$work/out/$row.png" "$work/fit-$row.png" || fail "$row was left at the fit placement"
done
echo "1 passed, 0 failed"
