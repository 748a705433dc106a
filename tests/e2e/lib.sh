# Shared by the end-to-end scripts: a private X server and a private home.
set -euo pipefail

# On a failure the program's and the server's output go with the reason.
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "${work:-}/app.log" "${work:-}/xvfb.log"; do
    [ -s "$log" ] && { echo "--- ${log##*/}:"; tail -n 20 "$log"; } >&2
  done
  exit 1
}

for tool in Xvfb xdotool import compare identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh test installs it)"
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and tells it on fd 3. It stays up
# as a desktop's server does: by default it resets whenever its last client
# leaves, and between two xdotool calls that is often; a program connecting
# during a reset is dropped and Qt aborts ("could not connect to display").
Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Points the desktop folder (as the desktop reports it) at $1.
set_desktop() {
  printf 'XDG_DESKTOP_DIR="%s"\n' "$1" > "$XDG_CONFIG_HOME/user-dirs.dirs"
}

# Starts the program from another folder (with any arguments given) and waits for its window.
start_app() {
  (cd / && exec "$binary" "$@") >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Tilvane$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window titled Tilvane appeared"
  xdotool windowfocus --sync "$wid"
  eval "$(xdotool getwindowgeometry --shell "$wid")" # X, Y, WIDTH, HEIGHT
}

# Waits for a visible window with this exact title; prints its id.
wait_window() {
  local id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits for the program to end and sets exit_code (not in a subshell: only
# this shell can wait for its child).
wait_exit() {
  exit_code=0
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
  wait "$app_pid" || exit_code=$?
  app_pid=
}

# The canvas (26,130 in the client area, 102 x 102) into $1.
shoot() { import -window root -crop "102x102+$((X + 26))+$((Y + 130))" +repage "$1"; }
# The canvas into $1 once two screenshots in a row agree, so a repaint on its
# way is not missed (gives up quietly after four seconds).
settled() {
  shoot "$1"
  for _ in $(seq 20); do
    sleep 0.2
    shoot "$work/again.png"
    [ "$(compare -metric AE "$1" "$work/again.png" null: 2>&1 || true)" = 0 ] && return 0
    mv "$work/again.png" "$1"
  done
}
