#!/usr/bin/env bash
# The installed program, away from the build folder: `cmake --install` into a
# temporary DESTDIR, then the program started from there shows its window and
# its credit link opens the about page installed in share/tilvane.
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
echo "1 passed, 0 failed"
