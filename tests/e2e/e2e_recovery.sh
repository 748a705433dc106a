#!/usr/bin/env bash
# Nothing is lost when the program is killed: what was typed comes back at
# the next start. After the user closes the window, the next start is the
# defined start state again.
binary=$(readlink -f "$1")
source "$(dirname "$0")/lib.sh"

start_app
settled "$work/start.png"
xdotool type --delay 30 'Kept 留'
# Written within a second of the last change.
sleep 1.5
settled "$work/typed.png"
[ "$(compare -metric AE "$work/start.png" "$work/typed.png" null: 2>&1 || true)" != 0 ] || fail "typing changed nothing"
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

start_app
sleep 0.5
settled "$work/restored.png"
diff=$(compare -metric AE "$work/typed.png" "$work/restored.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "after kill -9 the canvas differs from what was typed in $diff pixels"

# Closed by the user: the next start is the start state.
xdotool windowfocus --sync "$wid" key Escape
wait_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
start_app
sleep 0.5
settled "$work/again-start.png"
diff=$(compare -metric AE "$work/start.png" "$work/again-start.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "after a normal end the start state differs in $diff pixels"
xdotool windowfocus --sync "$wid" key Escape
wait_exit
echo "1 passed, 0 failed"
