#!/usr/bin/env bash
# Orvale Delay (the full edition) in every configuration against the Vell's cost: instructions per
# stereo frame inside the LV2 plug-in's run() (callgrind, 2 s of noise at 48 kHz, our lilv host
# benchmarks/Lv2Bench.cpp) for each flavour in each stereo mode, with modulation, ducking and width
# at work, and with the loop held; each as a multiple of the Vell at its defaults in the same run.
# The full edition's budget is twice the Vell's per frame: rows above it are marked. A figure, never
# a test.
#
#   bash benchmarks/full-edition-bench.sh [--blocks "16 512"] [--no-install]
#
# ZK_BUILD_DIR points at another build directory (default build/); both LV2 bundles must be built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/artefacts.sh"
source "$root/benchmarks/bench-common.sh"
blocks="16 512"
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --blocks) blocks=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) echo "full-edition-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

[ -d "$build" ] || { echo "full-edition-bench: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd) # lilv takes absolute paths only
ZK_BUILD_CONFIG=Release zk_edition OrvaleDelayVell || exit 1
vell_uri=$lv2_uri vell_name=$name vell_bundle=$(dirname "$lv2")
ZK_BUILD_CONFIG=Release zk_edition OrvaleDelay || exit 1
full_uri=$lv2_uri full_name=$name full_bundle=$(dirname "$lv2")
[ -d "$lv2" ] || { echo "full-edition-bench: build the LV2 plug-ins first ($lv2)" >&2; exit 1; }

bench_packages full-edition-bench "$install" liblilv-dev lv2-dev valgrind pkg-config
bench_lv2_host "$build"
host="$build/lv2_bench"
export LV2_PATH="$vell_bundle:$full_bundle"

# name | URI | control settings (SYMBOL=VALUE); the first row is the baseline
busy="feedback=60 moddepth=50 modrate=2 duck=50 width=150 lowcut=200 highcut=5000"
configs=("$vell_name (defaults)|$vell_uri|")
for mode in 0 1 2; do
  for flavour in 0 1 2 3; do
    names=(Stereo Ping-pong Dual) flavours=(Digital Tape Analog Diffuse)
    configs+=("${flavours[$flavour]}, ${names[$mode]}|$full_uri|flavour=$flavour mode=$mode spread=40 $busy")
  done
done
configs+=("Tape, Stereo, held|$full_uri|flavour=1 hold=1 $busy")
configs+=("Diffuse, Dual, synced 1/16|$full_uri|flavour=3 mode=2 spread=100 sync=1 div=5 $busy")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
field() { sed -n "s/.*[ ^]$1=\([^ ]*\).*/\1/p" "$2"; }
ir() { awk -v n="$2" '/^(summary|totals):/ { printf "%.1f", $2 / n; exit }' "$1"; }

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
for b in $blocks; do
  for k in "${!configs[@]}"; do
    IFS='|' read -r _ uri sets <<<"${configs[$k]}"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$tmp/cg.$k.$b" \
      "$host" "$uri" --block "$b" --seconds 2 --count $sets >"$tmp/count.$k.$b" 2>"$tmp/vg.$k.$b" &
  done
done
wait

echo "$full_name against $vell_name: instructions per stereo frame in run(), 48 kHz noise, callgrind,"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); busy = $busy"
over=0
for b in $blocks; do
  echo
  echo "host block $b samples"
  printf "%-32s %10s %8s\n" "configuration" "Ir/frame" "x Vell"
  base=$(ir "$tmp/cg.0.$b" "$(field frames "$tmp/count.0.$b")")
  for k in "${!configs[@]}"; do
    IFS='|' read -r label _ _ <<<"${configs[$k]}"
    i=$(ir "$tmp/cg.$k.$b" "$(field frames "$tmp/count.$k.$b")")
    mark=$(awk -v i="$i" -v b="$base" 'BEGIN { print (i > 2 * b) ? "  over 2 x" : "" }')
    [ -z "$mark" ] || over=$((over + 1))
    awk -v l="$label" -v i="$i" -v b="$base" -v m="$mark" 'BEGIN { printf "%-32s %10.1f %8.2f%s\n", l, i, i / b, m }'
  done
done
echo
if [ "$over" -eq 0 ]; then
  echo "every configuration within 2 x the Vell's cost per frame"
else
  echo "$over configuration(s) above 2 x the Vell's cost per frame"
fi
