# Sourced by the tests that open windows (the standalone program, the VST3 editor host). The caller
# defines fail <message>, nudge (wakes the program's event loop), and sets probe (xwindow_probe),
# title (the window to look at) and watched_pid (the process that must stay alive while waiting).
#
# stop_process <pid> [tenths of a second]: SIGTERM, then SIGKILL when it has not ended within the
# time given (default 100: ten seconds), and reaps it. An empty pid does nothing.
stop_process() {
  local pid=$1 tenths=${2:-100}
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq "$tenths"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# show_logs <lines> <file>...: the last lines of each log that is not empty, on stderr, for a failure.
show_logs() {
  local lines=$1 log
  shift
  for log in "$@"; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log")" >&2
    tail -n "$lines" "$log" >&2
  done
}

# use_private_home <scratch folder>: HOME and the XDG folders inside the scratch folder, so that
# settings, caches and the web view's data stay out of the user's.
use_private_home() {
  export HOME="$1/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# start_private_display <scratch folder> [screen] [first number] [server options...]: starts an X
# server of the test's own (Xvfb, no window manager; screen 1280x800x24 unless given) on a free
# display number from 90 (or the first number given) up, sets xvfb_pid (for the caller to stop)
# and DISPLAY, and returns 1 when none started. Display :0 is left alone: JUCE programs with no
# DISPLAY (the host tests, the plug-in helpers run by the build) connect to ":0.0", and a test
# server there that comes and goes would break their connection. -noreset keeps atoms a probe has
# interned when the last client disconnects. ZK_XVFB names the X server program (default: Xvfb).
start_private_display() {
  local scratch=$1 screen=${2:-1280x800x24} first=${3:-90} number display_number
  shift $(($# < 3 ? $# : 3))
  xvfb_pid=""
  for number in $(seq "$first" $((first + 99))); do
    [ -e "/tmp/.X$number-lock" ] && continue
    : >"$scratch/display"
    "${ZK_XVFB:-Xvfb}" ":$number" -displayfd 3 -screen 0 "$screen" "$@" -nolisten tcp -noreset \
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
  [ -n "$xvfb_pid" ] || return 1
  display_number=$(tr -d '[:space:]' <"$scratch/display")
  [ -n "$display_number" ] || return 1
  export DISPLAY=":$display_number"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
}

# wait_for <seconds> <description> <command...>: bounded wait until the command succeeds, nudging
# the program once a second; fails when watched_pid ends first.
wait_for() {
  local seconds=$1 what=$2 i
  shift 2
  for i in $(seq $((seconds * 5))); do
    "$@" && return 0
    kill -0 "$watched_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    if [ $((i % 5)) -eq 0 ]; then nudge; fi
    sleep 0.2
  done
  fail "$what did not happen within $seconds s"
}

# The page's Feedback knob: its middle is at (351, 435) in the 900 x 560 page, golden once drawn
# (the web view is light grey before). knob_at <page x> <page y> sets knob_x and knob_y, the
# knob's middle in the window; knob_drawn tests it.
knob_at() {
  knob_x=$(($1 + 351)) knob_y=$(($2 + 435))
}
knob_drawn() {
  local rgb
  rgb=$("$probe" pixel "$title" "$knob_x" "$knob_y" 2>/dev/null) || return 1
  [ $((16#${rgb:0:2})) -ge 192 ] && [ $((16#${rgb:2:2})) -ge 160 ] && [ $((16#${rgb:4:2})) -le 160 ]
}

# The Feedback knob's ring (radius about 28) lights up clockwise from the lower left as the value
# rises; at 40 degrees above the horizontal to the right it is lit only above about 68 %. ring_lit
# tests it (knob_at first).
channel() { echo $((16#${1:$2:2})); }
ring_lit() {
  local rgb r
  for r in $(seq 24 32); do
    rgb=$("$probe" pixel "$title" $((knob_x + r * 766 / 1000)) $((knob_y - r * 643 / 1000)) 2>/dev/null) || continue
    [ "$(channel "$rgb" 4)" -ge 180 ] && [ "$(channel "$rgb" 4)" -gt $(($(channel "$rgb" 0) + 40)) ] && return 0
  done
  return 1
}

# webview_libraries <pid>: the web view's libraries (WebKitGTK, JavaScriptCore, libsoup, GTK 3) that
# the process has mapped, file names on one line; empty when none. Only JUCE's web view child may
# load them: a host that gets them is a host that may crash (GTK 2 beside GTK 3, two libsoups).
webview_libraries() {
  grep -oE 'lib(webkit2gtk|javascriptcoregtk|soup|gtk-3)[^/ ]*[.]so[^/ ]*' "/proc/$1/maps" 2>/dev/null |
    sort -u | tr '\n' ' ' || true
}
