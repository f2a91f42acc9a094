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
editions=$(zk_editions)
[ -n "$editions" ] || { echo "main: the build made no editions" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
for e in $editions; do
  zk_edition "$e"
  [ -n "$render" ] || continue
  wav="$out/drum-loop-$file_suffix.wav"
  png="$out/drum-loop-$file_suffix.png"
  echo "main: rendering the demo loop through $name"
  "$render" --force -o "$wav" --plot "$png"
  echo "main: the demo loop through the echo  $wav"
  echo "main: its picture                     $png"
done

case "${CI:-}" in
  "" | 0 | false) ci="" ;;
  *) ci=yes ;;
esac

# the first edition's standalone program is the one started
zk_edition "$(echo "$editions" | head -n 1)"
if [ -z "$ci" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "main: starting the standalone program ($standalone)"
  exec "$standalone"
fi

if [ -n "$ci" ]; then
  reason="under CI (CI=$CI) it is not started"
else
  reason="neither DISPLAY nor WAYLAND_DISPLAY is set"
fi
echo "main: built everything into $build:"
renders=()
for e in $editions; do
  zk_edition "$e"
  echo "  $name"
  echo "    VST3 plug-in        $vst3"
  echo "    LV2 plug-in         $lv2 ($lv2_uri)"
  echo "    standalone program  $standalone"
  if [ -n "$render" ]; then
    echo "    render command      $render"
    renders+=("$render")
  fi
done
zk_edition "$(echo "$editions" | head -n 1)"
echo "main: the standalone program needs a display, and $reason."
for r in "${renders[@]}"; do
  echo "main: $r --help shows how to run your own files through the echo."
done
echo "main: bash scripts/install.sh installs the plug-ins and both programs for this user."
