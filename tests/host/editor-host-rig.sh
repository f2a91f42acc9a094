#!/usr/bin/env bash
# What the editor window tests share: the small VST3 host of the editor tests (host_tests
# --editor-host) started with a plug-in bundle on a private X display, in a home of its own, fed
# commands through a pipe (descriptor 3), with the helpers the tests step it with. Sourced by a
# test after it has set test_name (for its messages) and shot_prefix (its failure screenshot),
# with the test's own arguments: <host_tests> <bundle.vst3> <xwindow_probe>.
# Screenshots go to ZK_ARTEFACT_DIR (default: the scratch folder, removed at the end).

if [ $# -ne 3 ]; then
  echo "usage: $0 <host_tests> <bundle.vst3> <xwindow_probe>" >&2
  exit 2
fi
host=$1 bundle=$2 probe=$3
title="VST3 editor host"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-$shot_prefix.XXXXXX")
artefacts=${ZK_ARTEFACT_DIR:-$scratch/artefacts}
mkdir -p "$artefacts"
xvfb_pid="" host_pid=""
# shellcheck source=../standalone/window-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../standalone/window-test.sh"

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  exec 3>&- 2>/dev/null || true
  stop_process "$host_pid"
  stop_process "$xvfb_pid"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
  echo "$test_name: $*" >&2
  "$probe" shot "$title" "$artefacts/$shot_prefix-failed.png" 2>/dev/null || true
  show_logs 40 "$scratch/host.out" "$scratch/host.err" "$scratch/xvfb.log"
  exit 1
}

[ -x "$host" ] || fail "no host program at $host"
[ -d "$bundle" ] || fail "no VST3 bundle at $bundle"

# The plug-in's web view writes caches and data under HOME: a home of its own.
use_private_home "$scratch"
start_private_display "$scratch" || fail "Xvfb did not start"
"$probe" atoms || fail "the X probe cannot reach $DISPLAY"

mkfifo "$scratch/commands"
"$host" --editor-host "$bundle" <"$scratch/commands" >"$scratch/host.out" 2>"$scratch/host.err" &
host_pid=$!
watched_pid=$host_pid
exec 3>"$scratch/commands"

# a small pointer move over the window makes WebKit under Xvfb paint what it has (wait_for uses it)
nudge() { "$probe" nudge "$title" >/dev/null 2>&1 || true; }
said() { grep -qx "$1" "$scratch/host.out"; }
window_up() { "$probe" find "$title" >/dev/null 2>&1; }
shot() {
  nudge
  sleep 0.5
  "$probe" shot "$title" "$artefacts/$1.png" || fail "cannot take a screenshot"
}
