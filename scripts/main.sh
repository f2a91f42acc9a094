#!/usr/bin/env bash
# The main job: sets the machine up and builds everything (scripts/build-all.sh), then plays the
# demo loop through the echo with the render command into an output folder: the WAV and a picture
# of it (no display needed). When there is a display (and not under CI) it then starts the
# standalone program.
# Usage: scripts/main.sh [OUTPUT_FOLDER]     (default: out/ in the source tree)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/out}
bash "$root/scripts/build-all.sh"

source "$root/scripts/artefacts.sh"

mkdir -p "$out"
out=$(cd "$out" && pwd)
wav="$out/drum-loop-vell.wav"
png="$out/drum-loop-vell.png"
echo "main: rendering the demo loop through the echo"
"$render" --force -o "$wav" --plot "$png"
echo "main: the demo loop through the echo  $wav"
echo "main: its picture                     $png"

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
cat <<MSG
main: built everything into $build:
  VST3 plug-in        $vst3
  LV2 plug-in         $lv2 ($lv2_uri)
  standalone program  $standalone
  render command      $render
main: the standalone program needs a display, and $reason.
main: $render --help shows how to run your own files through the echo.
main: bash scripts/install.sh installs the plug-ins and both programs for this user.
MSG
