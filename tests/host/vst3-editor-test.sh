#!/usr/bin/env bash
# The VST3's editor as a DAW shows it: the built plug-in loaded through JUCE's VST3 hosting by a
# small host (host_tests --editor-host), its editor opened in a window on a private X display. The page must be
# drawn in the real WebKit view from the plug-in's own resources; a drag on its Feedback knob (the
# pointer moved through XTEST, as a mouse does) must reach the host as one begin/end change gesture
# with value changes in between (the page sends "set" only once its "ready" has been answered with
# a state message); a state the host restores while the editor is open must show on the page; wheel
# turns, which the page sends as changes without a drag, must reach the host inside gestures too,
# balanced also when the editor closes in the middle of a run. The host's own process never maps
# the web view's libraries (WebKitGTK, JavaScriptCore, libsoup, GTK 3): not before the editor
# opens, not while it shows the page, not after it has closed.
#
# Usage: vst3-editor-test.sh <host_tests> <bundle.vst3> <xwindow_probe>
# Screenshots go to ZK_ARTEFACT_DIR (default: the scratch folder, removed at the end).
set -euo pipefail

test_name="VST3 editor test" shot_prefix="vst3-editor"
# shellcheck source=editor-host-rig.sh
source "$(dirname "${BASH_SOURCE[0]}")/editor-host-rig.sh" "$@"

# The page (900 x 560) fills the editor, which fills the window (less a frame of a pixel or so).
place_page() {
  local size
  size=$("$probe" size "$title") || return 1
  knob_at $(((${size%% *} - 900) / 2)) $(((${size##* } - 560) / 2))
}
ring_dark() { ! ring_lit; }

# check_maps <moment>: the host's process holds none of the web view's libraries
check_maps() {
  local mapped
  mapped=$(webview_libraries "$host_pid")
  [ -z "$mapped" ] || fail "the host's process maps the web view's libraries $1: $mapped"
}

wait_for 60 "the host's window" window_up
wait_for 10 "the host saying loaded" said loaded
check_maps "before the editor opens"
echo open >&3
wait_for 60 "the host saying ready" said ready
place_page || fail "cannot measure the host's window"
wait_for 60 "the page's Feedback knob" knob_drawn # WebKit starts slowly on a busy machine
shot "vst3-editor"
ring_lit && fail "the Feedback ring is lit at the default 42 %"
check_maps "while the editor shows the page"

echo save >&3
wait_for 10 "the host keeping the state" said saved

"$probe" drag "$title" "$knob_x" "$knob_y" 0 -80 || fail "cannot drag the Feedback knob"
wait_for 10 "the end of the Feedback gesture" said "gesture Feedback end"
wait_for 10 "the page's Feedback ring lighting up" ring_lit
shot "vst3-editor-dragged"

# One gesture around the drag, value changes within it, the last one well above the default.
grep -E '^gesture ' "$scratch/host.out" >"$scratch/gestures"
[ "$(cat "$scratch/gestures")" = "$(printf 'gesture Feedback begin\ngesture Feedback end')" ] ||
  fail "the drag gave the host these gestures: $(tr '\n' ';' <"$scratch/gestures")"
awk '/^gesture Feedback begin$/ { open = 1 } /^gesture Feedback end$/ { open = 0 }
     /^value Feedback / { values++; if (!open) outside++; last = $3 + 0 }
     END { if (values == 0 || outside > 0 || last <= 60) exit 1 }' "$scratch/host.out" ||
  fail "the drag gave the host no Feedback values within its gesture, or none above 60 %"

echo restore >&3
wait_for 10 "the host restoring the state" said restored
wait_for 10 "the page following the restored Feedback value" ring_dark
shot "vst3-editor-restored"

# Wheel turns over the knob: changes without a drag, one gesture around the run.
ends() { grep -cx "gesture Feedback end" "$scratch/host.out" || true; }
two_ends() { [ "$(ends)" -ge 2 ]; }
"$probe" wheel "$title" "$knob_x" "$knob_y" 4 || fail "cannot turn the wheel over the Feedback knob"
wait_for 10 "the end of the wheel's Feedback gesture" two_ends
# And a run the editor's closing cuts short: its gesture still ends.
"$probe" wheel "$title" "$knob_x" "$knob_y" -2 || fail "cannot turn the wheel over the Feedback knob"
echo close >&3
wait_for 10 "the host saying closed" said closed
sleep 0.5 # the closing's callbacks reach stdout through the host's message thread
nudge
check_maps "after the editor closed"

grep -E '^gesture ' "$scratch/host.out" >"$scratch/gestures"
# (the host's own restore changes the value outside any gesture: not the page's doing)
awk '/^restored$/ { restoring = 1 }
     /^gesture Feedback begin$/ { if (open) bad = 1; open = 1; begins++; restoring = 0 }
     /^gesture Feedback end$/ { if (!open) bad = 1; open = 0 }
     /^value Feedback / { if (!open && !restoring) outside++ }
     END { if (bad || open || outside > 0 || begins < 2) exit 1 }' "$scratch/host.out" ||
  fail "the host saw unbalanced Feedback gestures or changes outside them: $(tr '\n' ';' <"$scratch/gestures")"

echo quit >&3
exec 3>&-
for _ in $(seq 150); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.2; done
status=0
wait "$host_pid" || status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "the host ended with status $status"

# A host that dies with the editor open (a crash, SIGKILL) says no goodbye: the web view's child
# process must not stay behind (it would spin on its closed pipe for ever).
mkfifo "$scratch/commands2"
"$host" --editor-host "$bundle" <"$scratch/commands2" >"$scratch/host.out" 2>"$scratch/host.err" &
host_pid=$!
watched_pid=$host_pid
exec 3>"$scratch/commands2"
wait_for 60 "the second host saying loaded" said loaded
echo open >&3
wait_for 60 "the second host saying ready" said ready
web_view_child() { pgrep -P "$host_pid" -f -- --juce-gtkwebkitfork-child | head -n 1; }
child_started() { [ -n "$(web_view_child)" ]; }
wait_for 60 "the second host's web view process" child_started
child=$(web_view_child)
kill -KILL "$host_pid"
wait "$host_pid" 2>/dev/null || true
host_pid=""
exec 3>&-
for _ in $(seq 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$child" 2>/dev/null && [ "$(ps -o stat= -p "$child" | cut -c1)" != Z ]; then
  kill -KILL "$child" 2>/dev/null || true
  fail "the web view process of a host that died was still running 20 s later"
fi
echo "VST3 editor test: passed"
