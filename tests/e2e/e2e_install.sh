#!/usr/bin/env bash
# The installed program, away from the build folder: `cmake --install` into a
# temporary DESTDIR, then the program started from there shows its window and
# its credit link opens the about page installed in share/tilvane; the
# installed MIME entry and thumbnailer know a project made by another tool.
built=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"

root="$work/root"
DESTDIR="$root" cmake --install "$(dirname "$built")" --prefix /usr/local >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
binary="$root/usr/local/bin/tilvane"
[ -x "$binary" ] || fail "no installed program"

# A stand-in for the desktop's opener records what the program asks it to open.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
unset XDG_CURRENT_DESKTOP

set_desktop "$HOME/Desktop"
start_app
cwd=$(readlink -f "/proc/$app_pid/cwd")
[ "$cwd" = "$root/usr/local/bin" ] || fail "current folder is $cwd"

# 超级链接框1: at 151,146 (224 x 24) in 分组框4, which is at 1,41.
xdotool mousemove $((X + 1 + 151 + 112)) $((Y + 41 + 146 + 12)) click 1
for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ -s "$work/opened" ] || fail "the credit link opened nothing"
[ "$(cat "$work/opened")" = "file://$root/usr/local/share/tilvane/about.html" ] ||
  fail "the credit link opened $(cat "$work/opened")"

xdotool windowfocus --sync "$wid" key Escape
wait_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code"

# A project as another ZIP tool writes it (Info-ZIP: mimetype first and
# stored, the rest deflated) is a project: the desktop's database built from
# the installed MIME entry names its type, and the command the installed
# thumbnailer entry gives, run as a file manager runs it (no display, the
# program found on PATH), draws it.
for tool in zip update-mime-database gio; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh test installs it)"
done
project="$work/made by zip"
mkdir -p "$project"
printf 'application/x-tilvane' >"$project/mimetype"
text='{"caption": "%s", "colour": "#FFFFFF", "font": null, "rect": {"x": 4, "y": %d, "width": 94, "height": 30},
  "effect": "shadow", "outline": {"on": false, "colour": "#000000"}, "hAlign": "centre", "vAlign": "centre", "wordWrap": false}'
{
  printf '{"format": 1, "background": "#C03020", "picture": null,\n'
  printf ' "framing": {"rotation": 0, "mirror": false, "start": "fit", "zoom": 1, "centreX": 0.5, "centreY": 0.5},\n'
  printf ' "texts": [%s, %s]}\n' "$(printf "$text" "张三" 10)" "$(printf "$text" "" 60)"
} >"$project/composition.json"
(cd "$project" && zip -q -X -0 ../p.tilvane mimetype && zip -q -X ../p.tilvane composition.json) || fail "zip failed"
update-mime-database "$root/usr/local/share/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
cp "$work/p.tilvane" "$work/no-ending"
for file in "$work/p.tilvane" "$work/no-ending"; do
  type=$(XDG_DATA_DIRS="$root/usr/local/share:/usr/share" gio info -a standard::content-type "$file" | sed -n 's/.*content-type: //p')
  [ "$type" = application/x-tilvane ] || fail "$file is $type"
done

exec_line=$(sed -n 's/^Exec=//p' "$root/usr/local/share/thumbnailers/tilvane.thumbnailer")
read -r -a command <<<"$exec_line"
for i in "${!command[@]}"; do
  case "${command[$i]}" in
    %s) command[$i]=128 ;;
    %i) command[$i]="$work/p.tilvane" ;;
    %o) command[$i]="$work/thumbnail.png" ;;
  esac
done
(unset DISPLAY; PATH="$root/usr/local/bin:$PATH"; "${command[@]}") >"$work/thumbnail.log" 2>&1 ||
  fail "the thumbnailer failed: $(cat "$work/thumbnail.log")"
[ "$(identify -format '%w %h' "$work/thumbnail.png")" = "128 128" ] || fail "the thumbnail is not 128 x 128"
# Rendered (the project has no stored thumbnail): the background's red in a corner.
corner=$(convert "$work/thumbnail.png" -format '%[pixel:p{1,1}]' info:)
[ "$corner" = "srgb(192,48,32)" ] || fail "the thumbnail's corner is $corner"
echo "2 passed, 0 failed"
