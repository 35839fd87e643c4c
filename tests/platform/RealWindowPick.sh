#!/usr/bin/env bash
# Shows the open dialog through `kvlhost pick` on a virtual X server and drives
# the real chooser with xdotool: first choosing three files, then pressing
# Escape. Exit 0 when both behave, 1 on a failure, 77 when a tool is missing.
set -u

KVLHOST=${1:?usage: RealWindowPick.sh KVLHOST}
KVLHOST=$(realpath "$KVLHOST")
WINDOW_NAME='Choose files'
WINDOW_WAIT=20        # seconds for the dialog to appear
EXIT_WAIT=15          # seconds for kvlhost to end after the last key
ATTEMPTS=3            # a window that never shows is retried

for tool in Xvfb zenity xdotool timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
pick_pid=
# Ends kvlhost and the chooser it started.
stop_pick() {
  [ -n "$pick_pid" ] || return 0
  local child
  for child in $(cat /proc/"$pick_pid"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null; done
  # kvlhost reaps the chooser and ends by itself; kill it only if it does not.
  for _ in $(seq 20); do
    kill -0 "$pick_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pick_pid" 2>/dev/null
  wait "$pick_pid" 2>/dev/null
  pick_pid=
}
cleanup() {
  stop_pick
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/pick.out "$work"/pick.err "$work"/xvfb.log; do
    [ -s "$f" ] && { echo "--- ${f##*/}"; head -c 4000 "$f"; echo; }
  done
  exit 1
}

# -displayfd makes Xvfb pick a free display and print its number when it is
# ready to take clients.
start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$work/display" ]; then
      DISPLAY=:$(head -n1 "$work/display")
      export DISPLAY
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  return 1
}

started=
for _ in $(seq "$ATTEMPTS"); do
  if start_xvfb; then started=1; break; fi
done
[ -n "$started" ] || fail "Xvfb did not start"

# Quiet GTK, and keep its recently-used list out of the real home folder.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# An 8-bit locale: the chooser must still hand back the non-ASCII name intact.
export LC_ALL=C
unset WAYLAND_DISPLAY

models="$work/models"
mkdir -p "$models"
# Three models in mixed letter case, and files the filter must hide.
touch "$models/a.obj" "$models/B.OBJ" "$models/$(printf 'r\303\251sum\303\251.kvl')" \
      "$models/d.txt" "$models/e.obj.txt"
printf '%s\n' "$models/B.OBJ" "$models/a.obj" "$models/$(printf 'r\303\251sum\303\251.kvl')" |
  LC_ALL=C sort >"$work/expected"

# Runs kvlhost pick in the models folder (the dialog opens in the current
# directory), sends the keys once the window is there, and waits for the end.
# Sets pick_status; returns 2 when the window never appeared.
run_pick() {
  (cd "$models" && exec "$KVLHOST" pick) >"$work/pick.out" 2>"$work/pick.err" &
  pick_pid=$!
  local window= tries=0
  while [ -z "$window" ]; do
    if ! kill -0 "$pick_pid" 2>/dev/null; then
      wait "$pick_pid"
      pick_status=$?
      pick_pid=
      fail "kvlhost pick ended with $pick_status before its dialog appeared"
    fi
    if [ "$tries" -ge $((WINDOW_WAIT * 5)) ]; then
      stop_pick
      return 2
    fi
    sleep 0.2
    tries=$((tries + 1))
    window=$(xdotool search --onlyvisible --name "$WINDOW_NAME" 2>/dev/null | head -n1)
  done
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null
  # The chooser fills its list after the window maps; keys sent before that
  # are lost.
  sleep 0.7
  xdotool key --delay 80 "$@"
  local waited=0
  while kill -0 "$pick_pid" 2>/dev/null; do
    if [ "$waited" -ge $((EXIT_WAIT * 10)) ]; then
      stop_pick
      fail "kvlhost pick did not end after the keys $*"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pick_pid"
  pick_status=$?
  pick_pid=
  return 0
}

run_pick_with_retries() {
  for _ in $(seq "$ATTEMPTS"); do
    run_pick "$@"
    [ $? -ne 2 ] && return 0
    echo "the dialog did not appear within ${WINDOW_WAIT}s, trying again"
  done
  fail "the dialog never appeared"
}

run_pick_with_retries Home shift+Down shift+Down Return
[ "$pick_status" -eq 0 ] || fail "choosing three files: kvlhost pick exited with $pick_status"
LC_ALL=C sort "$work/pick.out" >"$work/got"
cmp -s "$work/got" "$work/expected" || { diff "$work/expected" "$work/got"; fail "choosing three files printed other paths"; }
echo "ok: three files chosen"

run_pick_with_retries Escape
[ "$pick_status" -eq 1 ] || fail "Escape: kvlhost pick exited with $pick_status, expected 1"
[ ! -s "$work/pick.out" ] || fail "Escape: kvlhost pick printed paths"
grep -q 'no file chosen' "$work/pick.err" || fail "Escape: no 'no file chosen' message"
echo "ok: Escape chose nothing"
