#!/usr/bin/env bash
# The standalone program as a user meets it: started on a private X display (no window manager)
# with a null audio device, and ended the way users and their desktops end it. Every run checks
# that the program quits with status 0, leaves no processes behind and keeps what it must in its
# settings file.
#
# Usage: standalone-test.sh <program> <xwindow_probe> <child_guard> <standalone_state> <run>
#   fresh      a first run, its window closed: the saved state holds the default parameter values
#   seeded     the settings file already holds a state with every parameter off its default, as an
#              earlier session leaves it: the program loads it at start and saves it back on close
#   sigterm    as seeded, then the user resets the program to its default state (Options menu) and
#   sigint     a SIGTERM (or SIGINT, Ctrl-C; or SIGHUP, the terminal or session gone) ends it: the
#   sighup     settings file must hold the default state
#   mute       a first run shows the input mute banner; the user opens the settings from it and
#              unticks "Mute audio input"; the choice is in the file at once, survives a SIGTERM, and
#              the next start shows no banner
#   page       the editor's page, served from the program itself, is drawn in the web view (whose
#              libraries only the web view's child process maps, never the program's own); the user
#              drags the Feedback knob up, then a SIGTERM ends the program: the saved state holds the
#              new value (the page's "set" moved the parameter, which the page only sends once its
#              "ready" has been answered with a state message)
#   webkit     the web view's WebKit process stops (SIGSTOP) while the program runs: the window
#              keeps redrawing and shows the advice line instead of the stopped page; closing the
#              window while that process is slow to quit (stopped again and again for 3 s) still
#              quits the program, which keeps its state
#   webcrash   the page's WebKit web process is killed while the program runs: the editor loads the
#              page again (in a new web process) and the Feedback knob dragged there moves; the new
#              web process crashes (SIGSEGV) and the window is closed at once: the program quits and
#              the saved state holds the dragged value
#   jack       with a JACK server running (dummy driver, a private server name) and JACK chosen in the
#              settings, the program opens JACK, connects to its system ports and keeps the choice
#   jackfirst  with a JACK server running and no audio device chosen yet (a first start), the
#              program chooses JACK over ALSA by itself and connects to its system ports
# ZK_XVFB names the X server program (default: Xvfb on PATH); screenshots go to ZK_ARTEFACT_DIR
# (default: the scratch folder, removed at the end).
set -euo pipefail

#   presets    (an edition with factory presets) Options, then Presets, then the menu's second
#              preset (Slapback): the window closed, the saved state holds the preset's values
runs="fresh seeded sigterm sigint sighup mute jack jackfirst page webkit webcrash presets"
if [ $# -ne 5 ] || [[ " $runs " != *" $5 "* ]]; then
  echo "usage: $0 <program> <xwindow_probe> <child_guard> <standalone_state> ${runs// /|}" >&2
  exit 2
fi
program=$1 probe=$2 guard=$3 state_tool=$4 run=$5
# another edition's program names its window (and JACK client) in ZK_TITLE, and its screenshots
# in ZK_SHOT_PREFIX
title=${ZK_TITLE:-Orvale Delay Vell}
shots=${ZK_SHOT_PREFIX:-standalone}
dialog_title="Audio/MIDI Settings"
window_wait=60 # seconds for the window to appear, and again for the program to quit

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-standalone.XXXXXX")
artefacts=${ZK_ARTEFACT_DIR:-$scratch/artefacts}
mkdir -p "$artefacts"
xvfb_pid=""
guard_pid=""
jackd_pid=""
# shellcheck source=window-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/window-test.sh"

stop_guard() {
  # The guard kills the program and everything it started, then exits.
  stop_process "$guard_pid" 200
  guard_pid=""
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  stop_guard
  stop_process "$jackd_pid"
  stop_process "$xvfb_pid"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
  echo "standalone test ($run): $*" >&2
  "$probe" shot "$title" "$artefacts/standalone-$run-failed.png" 2>/dev/null || true
  show_logs 60 "$scratch"/program*.log "$scratch/xvfb.log" "$scratch/jackd.log"
  exit 1
}

[ -x "$program" ] || fail "no standalone program at $program (build it first)"

use_private_home "$scratch"
# With no sound card JUCE's standalone never starts audio; ALSA's null device gives it one (JUCE
# leaves out a device named "null" itself, hence a second name for it).
cat > "$HOME/.asoundrc" <<'ALSA'
pcm.testnull { type null hint { show on description "test null device" } }
ALSA
# JUCE's standalone keeps its settings in ~/.config whatever XDG_CONFIG_HOME says.
settings="$HOME/.config/$title.settings"
# A JACK server of this test only (other tests may run their own at the same time).
export JACK_DEFAULT_SERVER="orvale-standalone-$$"

source "$(dirname "${BASH_SOURCE[0]}")/private-jack.sh"
start_private_display "$scratch" || fail "Xvfb did not start"

# A window manager interns the WM_PROTOCOLS atoms before any program starts; JUCE offers
# WM_DELETE_WINDOW only if they exist.
"$probe" atoms || fail "the X probe cannot reach $DISPLAY"

starts=0
# open_options_menu: clicks the Options button until its menu shows (screenshot
# standalone-<run>-menu.png); sets menu_x, menu_y, menu_w and menu_h to the menu's place on screen.
open_options_menu() {
  menu_up() { "$probe" popup >"$scratch/menu" 2>/dev/null; }
  for attempt in 1 2 3; do
    "$probe" click "$title" 38 15 || fail "cannot click the Options button"
    for _ in $(seq 25); do
      menu_up && break 2
      nudge
      sleep 0.2
    done
    [ "$attempt" -lt 3 ] || fail "the Options button opened no menu"
  done
  nudge
  sleep 0.5
  "$probe" screen "$artefacts/$shots-$run-menu.png" || true
  read -r menu_x menu_y menu_w menu_h <"$scratch/menu"
}

start_program() {
  starts=$((starts + 1))
  "$guard" "$program" >"$scratch/program$starts.log" 2>&1 &
  guard_pid=$!
  watched_pid=$guard_pid
}

# The program itself: the guard's one child.
program_pid() {
  local pid
  pid=$(cat "/proc/$guard_pid/task/$guard_pid/children" 2>/dev/null || true)
  pid=${pid%% *}
  [ -n "$pid" ] || fail "the guard has no program running"
  echo "$pid"
}

# wait_window <title>: bounded wait until a mapped window with that title exists.
wait_window() {
  local status
  for _ in $(seq $((window_wait * 5))); do
    status=0
    "$probe" find "$1" >"$scratch/window" || status=$?
    [ "$status" -eq 0 ] && return 0
    [ "$status" -eq 1 ] || fail "the X probe failed (status $status)"
    kill -0 "$guard_pid" 2>/dev/null || fail "the program ended before the window \"$1\" appeared"
    sleep 0.2
  done
  fail "no window titled \"$1\" within ${window_wait} s"
}

# JUCE's event loop wakes on data from the X server; an event Xlib has already queued while the
# program waited for some other reply sits there until the next one comes. On a desktop the pointer
# and the window manager send plenty; here the probe nudges the window now and then (an event the
# program ignores) so that a queued one is seen.
nudge() { "$probe" nudge "$title" >/dev/null 2>&1 || true; }

# Bounded wait for the program to end by itself; it must have quit cleanly with nothing left over.
wait_quit() {
  local status=0
  for i in $(seq $((window_wait * 5))); do
    kill -0 "$guard_pid" 2>/dev/null || break
    if [ $((i % 5)) -eq 0 ]; then nudge; fi
    sleep 0.2
  done
  kill -0 "$guard_pid" 2>/dev/null && fail "the program did not quit within ${window_wait} s of $1"
  wait "$guard_pid" || status=$?
  guard_pid=""
  # The guard reports how the program ended and anything it left running.
  [ "$status" -eq 0 ] || fail "the program did not quit cleanly after $1"
}

close_window() {
  local status=0
  "$probe" close "$title" || status=$?
  [ "$status" -eq 0 ] || fail "could not ask the window to close (probe status $status)"
  wait_quit "its window closed"
}

send_signal() {
  kill "-$1" "$(program_pid)" || fail "cannot send SIG$1 to the program"
  wait_quit "SIG$1"
}

shot() {
  nudge
  sleep 0.5
  "$probe" shot "$1" "$artefacts/$2.png" || fail "cannot take a screenshot of \"$1\""
}

# The input mute banner: a pale yellow band (JUCE's lightgoldenrodyellow) just under the title bar.
banner_shown() {
  local size width y
  size=$("$probe" size "$title") || fail "cannot measure the window"
  width=${size%% *}
  for y in $(seq 20 2 80); do
    [ "$("$probe" pixel "$title" $((width / 2)) "$y" 2>/dev/null)" = FAFAD2 ] && { echo "$y"; return 0; }
  done
  return 1
}

# JUCE's web view process (the program itself, started again with this flag), and WebKit's web
# process below it, which runs the page
webkit_process() {
  pgrep -P "$(program_pid)" -f -- --juce-gtkwebkitfork-child || fail "no web view process running"
}
web_process() { pgrep -P "$1" -f WebKitWebProcess | head -n 1; }

mute_value() { "$state_tool" value "$settings" shouldMuteInput 2>/dev/null || echo none; }

# The page (900 x 560) fills the window's content below the title bar (and the mute banner), 4
# pixels in from the left, right and bottom edges. Waiting for it also lets the program's busy
# start-up pass before a test clicks anything.
wait_page() {
  local size
  size=$("$probe" size "$title") || fail "cannot measure the window"
  knob_at 4 $((${size##* } - 564))
  wait_for 60 "the page's Feedback knob" knob_drawn # WebKit starts slowly on a busy machine
}

case "$run" in
  fresh)
    start_program
    wait_window "$title"
    shot "$title" "standalone-fresh"
    close_window
    "$state_tool" check "$settings" defaults || fail "the settings file does not hold the default state"
    ;;

  seeded)
    "$state_tool" seed "$settings" || fail "cannot write a state into $settings"
    start_program
    wait_window "$title"
    close_window
    "$state_tool" check "$settings" seeded || fail "the settings file does not hold the seeded state"
    ;;

  sigterm | sigint | sighup)
    signal=$(echo "${run#sig}" | tr a-z A-Z)
    "$state_tool" seed "$settings" || fail "cannot write a state into $settings"
    start_program
    wait_window "$title"
    # The change: Options, then "Reset to default state", the menu's last item (its row ends 12
    # pixels above the menu's bottom edge).
    wait_page
    open_options_menu
    "$probe" click-screen $((menu_x + menu_w / 3)) $((menu_y + menu_h - 12)) ||
      fail "cannot click \"Reset to default state\""
    # The reset drops the saved state from the settings (written within a few seconds); only a save
    # on the signal puts the program's state back.
    wait_for 20 "the reset reaching the settings file" \
      bash -c '! "$1" value "$2" filterState >/dev/null' _ "$state_tool" "$settings"
    send_signal "$signal"
    "$state_tool" check "$settings" defaults || fail "SIG$signal did not save the program's state"
    ;;

  mute)
    start_program
    wait_window "$title"
    wait_for 20 "the input mute banner" banner_shown >/dev/null
    banner_y=$(banner_shown)
    [ "$(mute_value)" != 0 ] || fail "a first start has the input unmuted"
    wait_page
    shot "$title" "standalone-mute-banner"
    # The banner's "Settings..." button sits at its right end (70 wide, 5 in from the edges); the
    # click is repeated only when no dialog has come up seconds later.
    size=$("$probe" size "$title")
    for attempt in 1 2 3; do
      "$probe" click "$title" $((${size%% *} - 40)) $((banner_y + 13)) || fail "cannot click the banner"
      for _ in $(seq 25); do
        "$probe" find "$dialog_title" >/dev/null 2>&1 && break 2
        nudge
        sleep 0.2
      done
      [ "$attempt" -lt 3 ] || fail "the banner's Settings button opened no \"$dialog_title\" window"
    done
    nudge
    sleep 1
    shot "$dialog_title" "standalone-settings-dialog"
    # "Mute audio input" is the dialog's first row: its tick box starts at 35 % of the width. The
    # click waits until the dialog has painted there (a new window is black until then), and is
    # repeated only when the choice has not reached the file seconds later: it is kept at once,
    # while the program still runs.
    dialog_size=$("$probe" size "$dialog_title")
    tick_x=$((${dialog_size%% *} * 35 / 100 + 15)) tick_y=23
    painted() { [ "$("$probe" pixel "$dialog_title" "$tick_x" "$tick_y" 2>/dev/null || echo 000000)" != 000000 ]; }
    wait_for 20 "the settings dialog painting its mute switch" painted
    for attempt in 1 2 3; do
      "$probe" click "$dialog_title" "$tick_x" "$tick_y" || fail "cannot click the mute switch"
      for _ in $(seq 15); do
        [ "$(mute_value)" = 0 ] && break 2
        nudge
        sleep 0.2
      done
      [ "$attempt" -lt 3 ] || { shot "$dialog_title" "standalone-settings-dialog-failed"; fail "unticking the mute switch did not reach the settings file"; }
    done
    "$probe" close "$dialog_title" || fail "cannot close the settings dialog"
    send_signal TERM
    [ "$(mute_value)" = 0 ] || fail "the unmuted choice is gone after SIGTERM ($(mute_value))"

    start_program
    wait_window "$title"
    wait_page
    shot "$title" "standalone-mute-restarted"
    banner_shown >/dev/null && fail "the input mute banner is back after a restart"
    close_window
    [ "$(mute_value)" = 0 ] || fail "the unmuted choice is gone after the second run ($(mute_value))"
    ;;

  page)
    start_program
    wait_window "$title"
    wait_page
    shot "$title" "standalone-page"
    mapped=$(webview_libraries "$(program_pid)")
    [ -z "$mapped" ] || fail "the program's own process maps the web view's libraries: $mapped"
    [ -n "$(webview_libraries "$(webkit_process)")" ] || fail "the web view's child maps no WebKit (the check sees nothing)"
    "$probe" drag "$title" "$knob_x" "$knob_y" 0 -80 || fail "cannot drag the Feedback knob"
    # the page has taken the drag once its ring is lit (its "set" goes out with that change); a
    # loaded machine can take seconds to get the pointer's moves through the web view
    wait_for 30 "the page's Feedback ring lighting up" ring_lit
    nudge
    sleep 1
    shot "$title" "standalone-page-dragged"
    send_signal TERM
    feedback=$("$state_tool" params "$settings" | awk '$1 == "feedback" { print $2 }')
    [ -n "$feedback" ] || fail "the saved state has no feedback value"
    awk -v f="$feedback" 'BEGIN { exit !(f > 60) }' ||
      fail "the Feedback knob dragged up left the saved feedback at $feedback % (default 42 %)"
    echo "standalone test ($run): the dragged knob saved feedback $feedback %"
    ;;

  webkit)
    start_program
    wait_window "$title"
    wait_page
    webkit=$(webkit_process)
    kill -STOP "$webkit"
    # The page's place turns to the editor's near-black background with the advice in the middle
    # (a message thread that blocks on the stopped process's full pipe could not paint it).
    advice_shown() {
      local rgb
      rgb=$("$probe" pixel "$title" "$knob_x" "$knob_y" 2>/dev/null) || return 1
      [ $((16#${rgb:0:2})) -lt 32 ] && [ $((16#${rgb:2:2})) -lt 32 ] && [ $((16#${rgb:4:2})) -lt 32 ]
    }
    wait_for 20 "the advice line instead of the stopped page" advice_shown
    shot "$title" "standalone-webkit-stopped"
    # stopped for longer than the web view waits for it to quit after being asked (the editor
    # lets it go on when it closes: it is stopped again at once)
    "$probe" close "$title" || fail "could not ask the window to close"
    for _ in $(seq 30); do
      kill -STOP "$webkit" 2>/dev/null || break
      sleep 0.1
    done
    kill -CONT "$webkit" 2>/dev/null || true
    wait_quit "its window closed while the web view process was stopped"
    "$state_tool" check "$settings" defaults || fail "the settings file does not hold the default state"
    ;;

  webcrash)
    start_program
    wait_window "$title"
    wait_page
    view=$(webkit_process)
    web=$(web_process "$view")
    [ -n "$web" ] || fail "no WebKit web process below the web view process"
    kill -KILL "$web"
    another_web_process() { pgrep -P "$view" -f WebKitWebProcess | grep -qvx -- "$web"; }
    wait_for 20 "the page loading again in a new web process" another_web_process
    # The knob's arc lights up at 1 o'clock (a value above 55 %) once a drag has reached the new
    # page; a drag made before that page is ready is lost, and repeated.
    arc_lit() {
      local rgb
      rgb=$("$probe" pixel "$title" $((knob_x + 7)) $((knob_y - 26)) 2>/dev/null) || return 1
      [ $((16#${rgb:4:2})) -ge 160 ] && [ $((16#${rgb:4:2})) -gt $((16#${rgb:0:2} + 32)) ]
    }
    for attempt in $(seq 10); do
      "$probe" drag "$title" "$knob_x" "$knob_y" 0 -80 || fail "cannot drag the Feedback knob"
      nudge
      sleep 1
      arc_lit && break
      [ "$attempt" -lt 10 ] || { shot "$title" "standalone-webcrash-failed"; fail "the reloaded page's Feedback knob does not move"; }
    done
    shot "$title" "standalone-webcrash-reloaded"
    web=$(web_process "$view")
    [ -n "$web" ] || fail "no WebKit web process after the reload"
    kill -SEGV "$web"
    close_window
    feedback=$("$state_tool" params "$settings" | awk '$1 == "feedback" { print $2 }')
    awk -v f="${feedback:-0}" 'BEGIN { exit !(f > 55) }' ||
      fail "the knob dragged on the reloaded page left the saved feedback at ${feedback:-nothing} %"
    echo "standalone test ($run): the knob dragged on the reloaded page saved feedback $feedback %"
    ;;

  presets)
    start_program
    wait_window "$title"
    open_options_menu
    # "Presets" is the menu's last item; its submenu opens beside it
    "$probe" click-screen $((menu_x + menu_w / 3)) $((menu_y + menu_h - 12)) || fail "cannot click \"Presets\""
    submenu_up() {
      "$probe" popup >"$scratch/submenu" 2>/dev/null || return 1
      read -r sub_x _ <"$scratch/submenu"
      [ "$sub_x" -gt $((menu_x + menu_w / 2)) ]
    }
    wait_for 10 "the presets' submenu" submenu_up
    nudge
    sleep 0.5
    "$probe" screen "$artefacts/$shots-$run-submenu.png" || true
    read -r sub_x sub_y sub_w _ <"$scratch/submenu"
    # its rows are as tall as the menu's (22 pixels); the second is Slapback. A menu takes no click
    # in its first moments on screen: clicked again until it has gone.
    menu_gone() { ! "$probe" popup >/dev/null 2>&1; }
    for attempt in 1 2 3 4 5; do
      "$probe" click-screen $((sub_x + sub_w / 3)) $((sub_y + 4 + 22 + 11)) || fail "cannot click \"Slapback\""
      for _ in $(seq 10); do
        menu_gone && break 2
        nudge
        sleep 0.2
      done
      [ "$attempt" -lt 5 ] || fail "the presets' menu took no click"
    done
    sleep 1
    close_window
    # Slapback: feedback 10 %, high cut 6500 Hz, mix 30 % (the state tool reads these five)
    params=$("$state_tool" params "$settings")
    for expected in "feedback 10" "highcut 6500" "mix 30"; do
      grep -qx "$expected" <<<"$params" || fail "the saved state after Slapback has not \"$expected\": $(tr '\n' ';' <<<"$params")"
    done
    ;;

  jack | jackfirst)
    command -v jackd >/dev/null || fail "jackd is not installed (package jackd2)"
    start_private_jack "$scratch/jackd.log" || fail "the JACK server did not start"
    if [ "$run" = jack ]; then
      "$state_tool" device "$settings" JACK system || fail "cannot choose JACK in $settings"
    fi
    start_program
    wait_window "$title"
    connected() { jack_lsp -c 2>/dev/null | grep -A1 -x "system:playback_1" | grep -qx "   $title:out_1"; }
    wait_for 30 "the program's JACK output reaching system:playback_1" connected
    jack_lsp -c >"$artefacts/$shots-$run-ports.txt" 2>/dev/null || true
    shot "$title" "$shots-$run"
    close_window
    # a choice of the user's stays; the program's own is made again at each start
    if [ "$run" = jack ]; then
      "$state_tool" value "$settings" audioSetup | grep -q 'deviceType="JACK"' ||
        fail "the settings no longer choose JACK: $("$state_tool" value "$settings" audioSetup)"
    fi
    ;;
esac
echo "standalone test ($run): passed (quit with status 0, nothing left running; settings in $settings)"
