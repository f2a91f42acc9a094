#!/usr/bin/env bash
# The README's main job as CI runs it (CI=true, no display, no standard input) from a temporary
# folder, with its output folder there too: it builds (nothing is left to do by now), renders the
# demo loop through each edition to a WAV and a PNG, says where they are with the summary line,
# and starts nothing.
#
# Usage: main-job-test.sh <source dir> <build dir>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <source dir> <build dir>" >&2
  exit 2
fi
source_dir=$1 build_dir=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-main.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out="$scratch/out"
log="$scratch/main.log"

failures=0
fail() {
  echo "main job test: $*" >&2
  failures=$((failures + 1))
}

status=0
(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY CI=true ZK_BUILD_DIR="$build_dir" \
  bash "$source_dir/scripts/main.sh" "$out" </dev/null >"$log" 2>&1) || status=$?

[ "$status" -eq 0 ] || fail "scripts/main.sh exited with status $status"
# both editions: the Vell's render and Orvale Delay's
for suffix in vell full; do
  wav="$out/drum-loop-$suffix.wav" png="$out/drum-loop-$suffix.png"
  [ "$(head -c 4 "$wav" 2>/dev/null)" = RIFF ] && [ "$(head -c 12 "$wav" | tail -c 4)" = WAVE ] ||
    fail "$wav is not a WAV file"
  [ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG file"
  for said in "$wav" "$png"; do
    grep -qF -- "$said" "$log" || fail "the main job does not say: $said"
  done
done
for said in "demo loop -> " "x real time" "needs a display, and under CI" "through Orvale Delay Vell" \
  "through Orvale Delay"; do
  grep -qF -- "$said" "$log" || fail "the main job does not say: $said"
done
leftovers=$(find "$scratch" -name '*.part' | wc -l)
[ "$leftovers" -eq 0 ] || fail "temporary files left behind"

if [ "$failures" -ne 0 ]; then
  echo "--- scripts/main.sh output" >&2
  cat "$log" >&2
  exit 1
fi
echo "main job test: the demo loop and its picture written into a temporary folder under CI"
