#!/usr/bin/env bash
# The LV2 plug-in in Debian's own hosts, run headless.
#
# Usage: lv2-hosts-test.sh lv2file|jalv|presets|editor|ardour <bundle folder> <lv2_tests program>
#   lv2file  renders a generated burst through the plug-in with every control set on the command
#            line; the first repeat sits where Note puts it at lv2file's 120 BPM, and Bypass gives
#            the input back; lilv's lv2apply renders the same way
#   jalv     jalv (console) under a JACK server with the dummy driver: lists the five controls
#            with their defaults (or a value given at start-up), and takes "set"
#   presets  jalv as above with Orvale Delay (its bundle given): lists the thirteen factory
#            presets and recalls one; Ardour (as below) finds each by name and loads one
#   editor   on a private Xvfb: the editor in a window of our lilv host (lv2_tests Lv2Editor.*),
#            then in jalv.gtk3, embedded in its window with the web view inside it; jalv quits
#            cleanly
#   ardour   Ardour 7 headless (ardour7-lua, JACK as above): the five parameters automatable with
#            their ranges and defaults; two set, the session saved and loaded again keeps them
# ZK_XVFB names the X server program (default: Xvfb on PATH).
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 lv2file|jalv|presets|editor|ardour <bundle folder> <lv2_tests>" >&2; exit 2; }
mode=$1 bundle=$2 tests=$3
uri=urn:quellsound:orvale-delay-vell
[ -f "$bundle/manifest.ttl" ] || { echo "lv2 hosts test: no bundle at $bundle (build it first)" >&2; exit 1; }
bundle=$(cd "$bundle" && pwd) # lilv takes LV2_PATH's folders as absolute

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-lv2.XXXXXX")
pids=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # a process that does not end within 5 s of SIGTERM (a host stuck in its quit) is killed
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
  echo "lv2 hosts test ($mode): $*" >&2
  for log in "$scratch"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log")" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

# Hosts find the bundle (and the LV2 specifications, for class names) here only; everything they
# and the plug-in write stays in the scratch folder. No X display unless the mode starts one.
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY=:65535
unset WAYLAND_DISPLAY

# A JACK server of our own (its own name, so other servers on the machine are left alone).
source "$(dirname "${BASH_SOURCE[0]}")/../standalone/private-jack.sh"
start_jack() {
  export JACK_DEFAULT_SERVER="orvale-lv2-$$"
  local status=0
  start_private_jack "$scratch/jackd.log" || status=$?
  [ -z "${jackd_pid:-}" ] || pids+=("$jackd_pid")
  [ "$status" -eq 0 ] || fail "the JACK server did not start"
}

# A private X server on a free display number from 190 up (display :0 is never touched).
start_x() {
  local number
  for number in $(seq 190 289); do
    [ -e "/tmp/.X$number-lock" ] && continue
    : >"$scratch/display"
    "${ZK_XVFB:-Xvfb}" ":$number" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
      3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
    local pid=$!
    for _ in $(seq 300); do
      [ -s "$scratch/display" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$scratch/display" ]; then
      pids+=("$pid")
      export DISPLAY=":$(head -n 1 "$scratch/display")"
      export GDK_BACKEND=x11
      return
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  fail "Xvfb did not start"
}

# From xwininfo's tree: the X clients (resource id bases) other than jalv that made windows inside
# jalv's top-level window, one line each with the first such window: the plug-in's editor, and
# inside it the web view's own process.
clients_inside_jalv() {
  local line id top="" depth=0 indent
  local -A seen=()
  while IFS= read -r line; do
    indent=${line%%[! ]*}
    id=$(awk '{ print $1 }' <<<"$line")
    [[ $id == 0x* ]] || continue
    if [ -z "$top" ]; then
      if [[ $line == *'"Orvale Delay Vell": ("jalv.gtk3"'* ]]; then top=$id depth=${#indent}; fi
      continue
    fi
    [ "${#indent}" -gt "$depth" ] || { top=""; continue; }
    local base=$((id >> 21))
    if [ "$base" -ne $((top >> 21)) ] && [ -z "${seen[$base]:-}" ]; then
      seen[$base]=1
      echo "$line"
    fi
  done
}

# The left channel of a WAV as one sample per line.
samples() { sox -V1 "$1" -t f32 -c 1 - remix 1 | od -An -v -f | tr -s ' ' '\n' | sed '/^$/d'; }

# The first repeat of the burst in a rendered file sits at the expected time (ms, +-10) and stands
# clear of what comes before it.
check_repeat() {
  local file=$1 repeat=$2 what=$3 at peak before
  # the loudest sample after the burst, and the loudest before the expected repeat
  read -r at peak before <<<"$(samples "$file" | awk -v expected="$repeat" '
    { t = (NR - 1) / 48; a = $1 < 0 ? -$1 : $1 }
    t > 20 && a > peak { peak = a; at = t }
    t > 20 && t < expected - 20 && a > before { before = a }
    END { printf "%.1f %.6f %.6f\n", at, peak, before }')"
  echo "lv2 hosts test ($what): first repeat at $at ms (expected $repeat), peak $peak, before it $before"
  awk -v at="$at" -v e="$repeat" 'BEGIN { exit !(at > e - 10 && at < e + 10) }' ||
    fail "$what: the first repeat is at $at ms, not at $repeat ms"
  awk -v p="$peak" -v b="$before" 'BEGIN { exit !(p > 0.01 && b < 0.1 * p) }' ||
    fail "$what: no clear first repeat (peak $peak, before it $before)"
}

case $mode in
lv2file)
  # a 1 ms burst of 1 kHz, then silence
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$scratch/in.wav" synth 0.001 sine 1000 pad 0 1.2
  # div feedback highcut mix bypass | first repeat in ms (lv2file gives no tempo: 120 BPM)
  cases=("1 42 7000 28 0 | 500" "5 60 12000 50 0 | 125" "3 30 2500 40 0 | 375")
  for entry in "${cases[@]}"; do
    read -r div feedback highcut mix bypass _ repeat <<<"$entry"
    out="$scratch/out-$div.wav"
    lv2file -i "$scratch/in.wav" -o "$out" -p "div:$div" -p "feedback:$feedback" -p "highcut:$highcut" \
      -p "mix:$mix" -p "bypass:$bypass" "$uri" >"$scratch/lv2file.log" 2>&1 ||
      fail "lv2file failed with div $div"
    check_repeat "$out" "$repeat" "lv2file, div $div"
  done
  # lilv's own lv2apply, the same way
  lv2apply -i "$scratch/in.wav" -o "$scratch/applied.wav" -c div 5 -c feedback 60 "$uri" >"$scratch/lv2apply.log" 2>&1 ||
    fail "lv2apply failed"
  check_repeat "$scratch/applied.wav" 125 "lv2apply, div 5"
  # Bypass on: the input comes back unchanged
  lv2file -i "$scratch/in.wav" -o "$scratch/bypassed.wav" -p bypass:1 -p feedback:90 -p mix:100 "$uri" \
    >"$scratch/lv2file.log" 2>&1 || fail "lv2file failed with bypass on"
  difference=$(sox -V1 -m -v 1 "$scratch/in.wav" -v -1 "$scratch/bypassed.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
  awk -v d="$difference" 'BEGIN { exit !(d < 1e-6) }' || fail "bypassed, the output differs from the input by $difference"
  echo "lv2 hosts test (lv2file): bypassed, the output is the input (largest difference $difference)"
  ;;

jalv)
  start_jack
  # commands on stdin with pauses, as a user types them
  {
    sleep 2
    echo controls
    sleep 0.5
    echo "set feedback 77"
    sleep 0.5
    echo controls
    sleep 0.5
  } | timeout 30 jalv -n orvale-test -c mix=50 "$uri" >"$scratch/jalv.log" 2>&1 || fail "jalv failed"
  # the first listing (after jalv's echo of -c): the defaults, and the value given at start-up
  first=$(grep -oE '[a-z]+ = [0-9.]+' "$scratch/jalv.log" | sed -n '/^div /,$p' | head -n 5 | tr '\n' ',')
  [ "$first" = "div = 2.000000,feedback = 42.000000,highcut = 7000.000000,mix = 50.000000,bypass = 0.000000," ] ||
    fail "jalv's first listing is \"$first\""
  # the second listing shows the value set, and every listing the same five controls
  listed=$(grep -oE '^(> )*[a-z]+ = ' "$scratch/jalv.log" | sed 's/^> //; s/ = //' | sort | uniq -c | awk '{ print $2 ":" $1 }' | tr '\n' ' ')
  echo "lv2 hosts test (jalv): controls listed (name:times): $listed"
  for name in div feedback highcut mix bypass; do
    grep -qE "(^|[> ])$name = " "$scratch/jalv.log" || fail "jalv did not list $name"
  done
  last_feedback=$(grep -oE 'feedback = [0-9.]+' "$scratch/jalv.log" | tail -n 1)
  [ "$last_feedback" = "feedback = 77.000000" ] || fail "after set, jalv shows \"$last_feedback\""
  ;;

presets)
  # Orvale Delay's bundle (the folder given): jalv lists its factory presets and one sets its values
  start_jack
  full_uri=urn:quellsound:orvale-delay
  {
    sleep 2
    echo presets
    sleep 0.5
    echo "preset $full_uri:preset:dub-tape-echo"
    sleep 0.5
    echo controls
    sleep 0.5
  } | timeout 30 jalv -n orvale-full-test "$full_uri" >"$scratch/jalv.log" 2>&1 || fail "jalv failed"
  for name in "Default" "Slapback" "Dub Tape Echo" "Ping-pong Eighths" "Frozen Loop" "Lo-fi Sixteenths"; do
    grep -qF "($name)" "$scratch/jalv.log" || fail "jalv did not list the preset $name"
  done
  count=$(grep -cE "^(> )*$full_uri:preset:[a-z0-9-]+ \(" "$scratch/jalv.log" || true)
  [ "$count" -eq 13 ] || fail "jalv listed $count presets, not 13"
  # Dub Tape Echo's values, and the bypass it leaves alone
  for value in "time = 430.000000" "feedback = 86.000000" "highcut = 2600.000000" "div = 3.000000" \
    "sync = 1.000000" "bypass = 0.000000"; do
    grep -qF "$value" "$scratch/jalv.log" || fail "after the preset, jalv does not show \"$value\""
  done
  echo "lv2 hosts test (presets): jalv lists Orvale Delay's $count presets and recalls Dub Tape Echo"
  # and Ardour: every preset found by its name, Dub Tape Echo's values after loading it
  timeout 240 ardour7-lua "$(dirname "$0")/ardour-session.lua" "$scratch/session" presets >"$scratch/ardour.log" 2>&1 ||
    fail "ardour7-lua failed (presets)"
  found=$(grep -c "^preset .* $full_uri:preset:" "$scratch/ardour.log" || true)
  [ "$found" -eq 13 ] || fail "Ardour found $found presets, not 13"
  for expected in "presets 0 Time 1 2000 380 430" "presets 2 Feedback 0 110 42 86" "presets 14 Note 0 5 2 3" \
    "presets 15 Sync 0 1 0 1" "presets 17 Bypass 0 1 0 0"; do
    grep -qx "$expected" "$scratch/ardour.log" || fail "Ardour did not show \"$expected\""
  done
  echo "lv2 hosts test (presets): Ardour finds the $found presets and loads Dub Tape Echo"
  ;;

editor)
  start_x
  ZK_LV2_EDITOR_DISPLAY=$DISPLAY "$tests" --gtest_filter='Lv2Editor.*' >"$scratch/editor-test.log" 2>&1 ||
    fail "the editor test in our host failed"
  grep -q '\[  PASSED  \] 1 test' "$scratch/editor-test.log" || fail "the editor test did not run"
  echo "lv2 hosts test (editor): the editor opens in our host's window"

  start_jack
  jalv.gtk3 "$uri" >"$scratch/jalv-gtk.log" 2>&1 &
  jalv_pid=$!
  pids+=("$jalv_pid")
  # jalv's window holds the editor's window, and that one the web view's (two other X clients)
  inside=""
  for _ in $(seq 300); do # up to 60 s: WebKit starts slowly on a busy machine
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 ended"
    tree=$(xwininfo -root -tree 2>/dev/null || true)
    inside=$(clients_inside_jalv <<<"$tree")
    [ "$(grep -c . <<<"$inside")" -ge 2 ] && break
    sleep 0.2
  done
  [ -n "$inside" ] || fail "no editor window inside jalv.gtk3's window"$'\n'"$tree"
  [ "$(grep -c . <<<"$inside")" -ge 2 ] || fail "no web view inside the editor in jalv.gtk3"$'\n'"$tree"
  grep -q "UI: *$uri:UI" "$scratch/jalv-gtk.log" || fail "jalv.gtk3 did not take the plug-in's own editor"
  echo "lv2 hosts test (editor): jalv.gtk3 shows the plug-in's editor and its web view:"
  tr -s ' ' <<<"$inside"
  kill -INT "$jalv_pid"
  for _ in $(seq 300); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.2; done # up to 60 s
  if kill -0 "$jalv_pid" 2>/dev/null; then fail "jalv.gtk3 did not quit within 60 s of SIGINT"; fi
  ;;

ardour)
  start_jack
  # an Ardour step is slow, much slower beside other tests on a loaded machine: the bound only
  # catches a hang
  for step in new reloaded; do
    timeout 240 ardour7-lua "$(dirname "$0")/ardour-session.lua" "$scratch/session" $step >>"$scratch/ardour.log" 2>&1 ||
      fail "ardour7-lua failed ($step session)"
  done
  # "new|reloaded <parameter index> <name> <lower> <upper> <default> <value>"
  for expected in "new 0 Note 0 5 2 2" "new 1 Feedback 0 110 42 42" "new 2 Tone 500 20000 7000 7000" \
    "new 3 Mix 0 100 28 28" "new 4 Bypass 0 1 0 0" "reloaded 0 Note 0 5 2 4" "reloaded 1 Feedback 0 110 42 80" \
    "reloaded 2 Tone 500 20000 7000 7000" "new 11 Enabled 0 1 1 1"; do
    grep -qx "$expected" "$scratch/ardour.log" || fail "Ardour did not show \"$expected\""
  done
  # besides the five, only the host's own switch (the port Ardour's bypass moves), by its name
  others=$(grep '^new ' "$scratch/ardour.log" | awk '$2 > 4 && !($2 == 11 && $3 == "Enabled")')
  [ -z "$others" ] || fail "Ardour lists more automatable parameters: $others"
  echo "lv2 hosts test (ardour): automatable in Ardour, kept by a saved session:"
  grep -E '^(new|reloaded) ' "$scratch/ardour.log"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
