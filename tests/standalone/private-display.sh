# Sourced by the tests that open windows: start_private_display <scratch folder> starts an X server
# of the test's own (Xvfb, 1280 x 800, no window manager) on a free display number from 90 up,
# sets xvfb_pid (for the caller to stop) and DISPLAY, and returns 1 when none started. Display :0
# is left alone: JUCE programs with no DISPLAY (the host tests, the plug-in helpers run by the
# build) connect to ":0.0", and a test server there that comes and goes would break their
# connection. -noreset keeps atoms a probe has interned when the last client disconnects.
# ZK_XVFB names the X server program (default: Xvfb on PATH).
start_private_display() {
  local scratch=$1 number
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
  [ -n "$xvfb_pid" ] || return 1
  local display_number
  display_number=$(head -n 1 "$scratch/display")
  [ -n "$display_number" ] || return 1
  export DISPLAY=":$display_number"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
}
