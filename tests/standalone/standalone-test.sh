#!/usr/bin/env bash
# The standalone program as a user meets it: started on a private X display (no window manager)
# with a null audio device, its window closed the way a window manager closes it. It must quit by
# itself with status 0, leave no processes behind and have saved its state in its settings file.
#
# Usage: standalone-test.sh <program> <xwindow_probe> <child_guard> <standalone_state> fresh|seeded
#   fresh   a first run: the saved state holds the default parameter values
#   seeded  the settings file already holds a state with every parameter off its default, as an
#           earlier session leaves it: the program loads it at start and saves it back on close
# ZK_XVFB names the X server program (default: Xvfb on PATH).
set -euo pipefail

if [ $# -ne 5 ] || { [ "$5" != fresh ] && [ "$5" != seeded ]; }; then
  echo "usage: $0 <program> <xwindow_probe> <child_guard> <standalone_state> fresh|seeded" >&2
  exit 2
fi
program=$1 probe=$2 guard=$3 state_tool=$4 run=$5
title="Orvale Delay Vell"
window_wait=60 # seconds for the window to appear, and again for the program to quit

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-standalone.XXXXXX")
xvfb_pid=""
guard_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$guard_pid" ] && kill -0 "$guard_pid" 2>/dev/null; then
    # The guard kills the program and everything it started, then exits.
    kill -TERM "$guard_pid" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$guard_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$guard_pid" 2>/dev/null || true
    wait "$guard_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
  echo "standalone test ($run): $*" >&2
  for log in "$scratch/program.log" "$scratch/xvfb.log"; do
    if [ -s "$log" ]; then
      echo "--- $(basename "$log")" >&2
      tail -n 60 "$log" >&2
    fi
  done
  exit 1
}

[ -x "$program" ] || fail "no standalone program at $program (build it first)"

# A home of its own: the program's settings, caches and the web view's data stay in here.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# With no sound card JUCE's standalone never starts audio; ALSA's null device gives it one (JUCE
# leaves out a device named "null" itself, hence a second name for it).
cat > "$HOME/.asoundrc" <<'ALSA'
pcm.testnull { type null hint { show on description "test null device" } }
ALSA
# JUCE's standalone keeps its settings in ~/.config whatever XDG_CONFIG_HOME says.
settings="$HOME/.config/$title.settings"

# A private X server on a free display number from 90 up. Display :0 is left alone: JUCE programs
# with no DISPLAY (the host tests, the plug-in helpers run by the build) connect to ":0.0", and a
# test server there that comes and goes would break their connection.
# -noreset keeps the atoms interned below when the last client disconnects.
xvfb_pid=""
for number in $(seq 90 189); do
  [ -e "/tmp/.X$number-lock" ] && continue
  : >"$scratch/display"
  "${ZK_XVFB:-Xvfb}" ":$number" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$scratch/display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true # taken by a server that started at the same moment
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "Xvfb did not start"
display_number=$(head -n 1 "$scratch/display")
[ -n "$display_number" ] || fail "Xvfb did not report its display"
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11

# A window manager interns the WM_PROTOCOLS atoms before any program starts; JUCE offers
# WM_DELETE_WINDOW only if they exist.
"$probe" atoms || fail "the X probe cannot reach $DISPLAY"

if [ "$run" = seeded ]; then
  "$state_tool" seed "$settings" || fail "cannot write a state into $settings"
fi

"$guard" "$program" >"$scratch/program.log" 2>&1 &
guard_pid=$!

found=""
for _ in $(seq $((window_wait * 5))); do
  status=0
  "$probe" find "$title" >"$scratch/window" || status=$?
  if [ "$status" -eq 0 ]; then
    found=yes
    break
  fi
  [ "$status" -eq 1 ] || fail "the X probe failed (status $status)"
  kill -0 "$guard_pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.2
done
[ -n "$found" ] || fail "no window titled \"$title\" within ${window_wait} s"
echo "standalone test ($run): window $(head -n 1 "$scratch/window") is up; closing it"

status=0
"$probe" close "$title" || status=$?
[ "$status" -eq 0 ] || fail "could not ask the window to close (probe status $status)"

# JUCE's event loop wakes on data from the X server; a close request Xlib has already queued while
# the program waited for some other reply sits there until the next event comes. On a desktop the
# pointer and the window manager send plenty; here the probe nudges the window now and then (an
# event the program ignores) so that a queued request is seen. The close request is sent once.
for i in $(seq $((window_wait * 5))); do
  kill -0 "$guard_pid" 2>/dev/null || break
  if [ $((i % 5)) -eq 0 ]; then "$probe" nudge "$title" || true; fi
  sleep 0.2
done
kill -0 "$guard_pid" 2>/dev/null && fail "the program did not quit within ${window_wait} s of its window closing"
status=0
wait "$guard_pid" || status=$?
guard_pid=""
# The guard reports how the program ended and anything it left running.
[ "$status" -eq 0 ] || fail "the program did not quit cleanly"

expected=defaults
[ "$run" = seeded ] && expected=seeded
"$state_tool" check "$settings" "$expected" || fail "the settings file does not hold the expected state"
echo "standalone test ($run): quit with status 0, nothing left running, state ($expected) in $settings"
