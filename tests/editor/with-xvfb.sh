#!/usr/bin/env bash
# Runs a test program on a private X display (Xvfb, no window manager, one 1366 x 728 screen: the
# editor's tests size windows against that work area), with HOME and the XDG folders in a
# temporary folder. Display :0 and the user's own display are never touched.
#
# Usage: with-xvfb.sh <program> [arguments...]. ZK_XVFB names the X server (default: Xvfb).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <program> [arguments...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-xvfb.XXXXXX")
xvfb_pid=""
cleanup() {
  local status=$?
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

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A free display number from 290 up, never :0 (left to itself the server takes the lowest free
# one, often :0, where JUCE programs without DISPLAY connect). A number another server takes at
# the same moment makes this one exit: the next is tried. The server writes the number to fd 3
# once it accepts clients (up to 30 s on a busy machine).
xvfb_pid=""
for number in $(seq 290 389); do
  [ -e "/tmp/.X$number-lock" ] && continue
  : >"$scratch/display"
  "${ZK_XVFB:-Xvfb}" ":$number" -displayfd 3 -screen 0 1366x728x24 -dpi 96 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$scratch/display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$scratch/display")"

"$@"
