#!/usr/bin/env bash
# Processor time of the standalone program's editor page: the built program on a private X display
# (Xvfb, software rendering, no window manager) with a private JACK server (dummy driver, 48 kHz),
# measured from /proc as a share of one core, in three states:
#   idle      the window shown, no sound
#   playing   the preview's drum loop (the render command's demo loop, dry) played into the
#             program's input over and over by a small JACK client (benchmarks/JackLoop.cpp), so
#             the repeats ring and the page draws its ripples
#   hidden    as playing, with the program's window unmapped (xdotool windowunmap)
#   shown     as playing, the window mapped again: the page is back at work
# For each: the web view (JUCE's web view child process and WebKit's processes under it, counted
# together), the whole program (all its processes) and the X server. A figure, never a test.
#
#   bash benchmarks/face-cpu.sh [--seconds 20] [--no-install]
#
# ZK_BUILD_DIR points at another build directory (default build/); the standalone program, the
# render command and the standalone tests' tools must be built. Installs xdotool, jackd2 and sox
# from Debian's archive when they are missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZK_BUILD_DIR:-$root/build}
seconds=20
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) echo "face-cpu: unknown argument $1" >&2; exit 2 ;;
  esac
done

title="Orvale Delay Vell"
program="$build/OrvaleDelayVell_artefacts/Release/Standalone/$title"
probe="$build/xwindow_probe"
state_tool="$build/standalone_state"
render="$build/orvale-render"
for f in "$program" "$probe" "$state_tool" "$render"; do
  [ -x "$f" ] || { echo "face-cpu: build first (no $f)" >&2; exit 1; }
done

# shellcheck source=bench-common.sh
source "$root/benchmarks/bench-common.sh"
bench_packages face-cpu "$install" xdotool jackd2 sox

looper="$build/jack_loop"
if [ ! -x "$looper" ] || [ "$root/benchmarks/JackLoop.cpp" -nt "$looper" ]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -Wall -Wextra "$root/benchmarks/JackLoop.cpp" $(pkg-config --cflags --libs jack) -o "$looper"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-face-cpu.XXXXXX")
xvfb_pid="" jackd_pid="" program_pid="" loop_pid=""
fail() {
  echo "face-cpu: $*" >&2
  show_logs 30 "$scratch/program.log" "$scratch/xvfb.log" "$scratch/jackd.log" "$scratch/loop.log"
  exit 1
}
nudge() { "$probe" nudge "$title" >/dev/null 2>&1 || true; }
# shellcheck source=../tests/standalone/window-test.sh
source "$root/tests/standalone/window-test.sh"
# shellcheck source=../tests/standalone/private-jack.sh
source "$root/tests/standalone/private-jack.sh"
cleanup() {
  trap - EXIT INT TERM
  stop_process "$loop_pid"
  stop_process "$program_pid" 200
  stop_process "$jackd_pid"
  stop_process "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# the drum loop, dry (bypassed, no tail), as raw stereo floats at 48 kHz
"$render" --quiet --bypass --tail 0 --float -o "$scratch/loop.wav" >/dev/null || fail "cannot render the drum loop"
sox "$scratch/loop.wav" -r 48000 -t f32 "$scratch/loop.f32" || fail "cannot convert the drum loop"

use_private_home "$scratch"
settings="$HOME/.config/$title.settings"
export JACK_DEFAULT_SERVER="orvale-face-cpu-$$"
start_private_display "$scratch" 1280x800x24 || fail "Xvfb did not start"
"$probe" atoms || fail "the X probe cannot reach $DISPLAY"
start_private_jack "$scratch/jackd.log" || fail "the JACK server did not start"
"$state_tool" device "$settings" JACK system || fail "cannot choose JACK in $settings"
"$state_tool" set "$settings" shouldMuteInput 0 || fail "cannot unmute the input in $settings"

"$program" >"$scratch/program.log" 2>&1 &
program_pid=$!
watched_pid=$program_pid
wait_for 60 "the program's window" "$probe" find "$title" >/dev/null
size=$("$probe" size "$title") || fail "cannot measure the window"
knob_at 4 $((${size##* } - 564))
wait_for 90 "the page's Feedback knob" knob_drawn
viewer=$(pgrep -P "$program_pid" -f -- --juce-gtkwebkitfork-child) || fail "no web view process"
sleep 5 # the page's and WebKit's start-up work settles

# Processor time (clock ticks) of a process and all its descendants, and of one process alone.
tree_ticks() {
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v top="$1" '
    { line = $0; pid = $1; sub(/^.*\) /, "", line); split(line, f, " ")
      parent[pid] = f[2]; t[pid] = f[12] + f[13] }
    END { total = 0
          for (p in t) { q = p; while (q != "" && q != 0 && q != top) q = parent[q]; if (q == top) total += t[p] }
          print total }'
}
hz=$(getconf CLK_TCK)
# measure <name>: the web view, the program and the X server over the measuring time
measure() {
  local v0 p0 x0 v1 p1 x1 t0 t1
  v0=$(tree_ticks "$viewer") p0=$(tree_ticks "$program_pid") x0=$(tree_ticks "$xvfb_pid") t0=$(date +%s.%N)
  sleep "$seconds"
  v1=$(tree_ticks "$viewer") p1=$(tree_ticks "$program_pid") x1=$(tree_ticks "$xvfb_pid") t1=$(date +%s.%N)
  awk -v n="$1" -v v=$((v1 - v0)) -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN { s = (t1 - t0) * hz; printf "%-10s %8.1f %% %10.1f %% %9.1f %%\n", n, 100 * v / s, 100 * p / s, 100 * x / s }'
}

echo "standalone program's page under Xvfb, ${seconds} s each (% of one core)"
printf "%-10s %10s %12s %11s\n" state "web view" "program" "X server"
measure idle

"$looper" "$scratch/loop.f32" "$title:in_1" "$title:in_2" >"$scratch/loop.log" 2>&1 &
loop_pid=$!
sleep 3
kill -0 "$loop_pid" 2>/dev/null || fail "the drum loop's JACK client ended"
measure playing

window=$(xdotool search --name "^$title\$" | head -n 1) || fail "xdotool finds no window \"$title\""
[ -n "$window" ] || fail "xdotool finds no window \"$title\""
xdotool windowunmap "$window"
sleep 3
measure hidden

xdotool windowmap "$window"
sleep 3
measure shown
