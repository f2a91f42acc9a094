#!/usr/bin/env bash
# Orvale Delay's editor as a DAW shows it: the built VST3 loaded by the small host of the editor
# tests (host_tests --editor-host), its editor opened on a private X display. The page (900 x 660)
# must be drawn in the real WebKit view from the plug-in's own resources; a drag on its Feedback
# knob must reach the host as one change gesture with the values inside it; the preset cartouche's
# next arrow must recall the next factory preset ("Slapback") through the host's parameters.
#
# Usage: full-editor-test.sh <host_tests> <bundle.vst3> <xwindow_probe>
# Screenshots go to ZK_ARTEFACT_DIR (default: the scratch folder, removed at the end).
set -euo pipefail

test_name="full editor test" shot_prefix="full-editor"
# shellcheck source=editor-host-rig.sh
source "$(dirname "${BASH_SOURCE[0]}")/editor-host-rig.sh" "$@"

# The page fills the editor, which fills the window: the Feedback knob's middle and the preset
# cartouche's next arrow, from the page's top left corner.
place_page() {
  local size
  size=$("$probe" size "$title") || return 1
  page_x=$(((${size%% *} - 900) / 2)) page_y=$(((${size##* } - 660) / 2))
  knob_x=$((page_x + 423)) knob_y=$((page_y + 426))
  next_x=$((page_x + 582)) next_y=$((page_y + 85))
}

wait_for 60 "the host's window" window_up
wait_for 10 "the host saying loaded" said loaded
echo open >&3
wait_for 60 "the host saying ready" said ready
place_page || fail "cannot measure the host's window"
wait_for 60 "the page's Feedback knob" knob_drawn # WebKit starts slowly on a busy machine
shot "full-editor"

"$probe" drag "$title" "$knob_x" "$knob_y" 0 -80 || fail "cannot drag the Feedback knob"
wait_for 10 "the end of the Feedback gesture" said "gesture Feedback end"
awk '/^gesture Feedback begin$/ { open = 1 } /^gesture Feedback end$/ { open = 0 }
     /^value Feedback / { values++; if (!open) outside++; last = $3 + 0 }
     END { if (values == 0 || outside > 0 || last <= 60) exit 1 }' "$scratch/host.out" ||
  fail "the drag gave the host no Feedback values within its gesture, or none above 60 %"
shot "full-editor-dragged"

# The next preset after the defaults' own: Slapback, 105 ms with 10 % feedback.
"$probe" click "$title" "$next_x" "$next_y" || fail "cannot click the next preset arrow"
slapback() { said "value Time 105" && said "value Feedback 10.0"; }
wait_for 10 "the host recalling Slapback's Time and Feedback" slapback
sleep 0.5 # the page repaints from the next state message
shot "full-editor-preset"

echo quit >&3
exec 3>&-
for _ in $(seq 150); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.2; done
status=0
wait "$host_pid" || status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "the host ended with status $status"
echo "full editor test: passed"
