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
# shellcheck source=../standalone/window-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../standalone/window-test.sh"
cleanup() {
  local status=$?
  stop_process "$xvfb_pid"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

use_private_home "$scratch"
# Display numbers from 290 up, apart from the window tests' own range.
start_private_display "$scratch" 1366x728x24 290 -dpi 96 ||
  { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }

"$@"
