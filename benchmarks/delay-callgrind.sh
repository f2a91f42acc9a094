#!/usr/bin/env bash
# Instructions per stereo frame of the delay engine under callgrind, for the Vell edition's settings
# (or a given flavour and mode): runs delay_frames at two lengths and divides the difference in
# instructions by the difference in frames, so start-up and preparation cancel out. "whole" is the
# engine with its frame (zk::Engine::process), "loop" the delay loop alone (run), "plain" the loop
# with every block through the plain per-sample loop instead of the two-lane one.
#
#   benchmarks/delay-callgrind.sh [build dir] [flavour 0..3] [mode 0..2] [ID=VALUE ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
flavour=${2:-1}
mode=${3:-0}
shift $(( $# < 3 ? $# : 3 ))
extra=("$@") # further settings, ID=VALUE
exe="$build/delay_frames"
[ -x "$exe" ] || { echo "build the delay_frames target first ($exe)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
short=200
long=1200
count() { # blocks what -> instructions
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out.$1.$2" "$exe" "$1" "$2" "$flavour" "$mode" "${extra[@]}" \
    >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$tmp/out.$1.$2"
}
for what in whole loop plain; do
  a=$(count $short $what)
  b=$(count $long $what)
  awk -v a="$a" -v b="$b" -v n=$(( (long - short) * 512 )) -v w="$what" \
    'BEGIN { printf "%-6s %8.1f instructions per stereo frame\n", w, (b - a) / n }'
done
