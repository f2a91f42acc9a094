#!/usr/bin/env bash
# The main job: sets the machine up and builds everything (scripts/build-all.sh), then starts the
# standalone program when there is a display to show it on. Without one (or under CI) it says
# where the built files are instead.
# Usage: scripts/main.sh [extra cmake --build arguments]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build-all.sh" "$@"

source "$root/scripts/artefacts.sh"

case "${CI:-}" in
  "" | 0 | false) ci="" ;;
  *) ci=yes ;;
esac

if [ -z "$ci" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "main: starting the standalone program ($standalone)"
  exec "$standalone"
fi

if [ -n "$ci" ]; then
  reason="under CI (CI=$CI) it is not started"
else
  reason="neither DISPLAY nor WAYLAND_DISPLAY is set"
fi
cat <<EOF
main: built everything into $build:
  VST3 plug-in        $vst3
  LV2 plug-in         $lv2 ($lv2_uri)
  standalone program  $standalone
main: the standalone program needs a display, and $reason.
main: an offline render command (to come) will play the engine without one.
main: bash scripts/install.sh installs the plug-ins and the program for this user.
EOF
