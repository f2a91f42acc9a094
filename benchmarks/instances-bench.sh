#!/usr/bin/env bash
# Many instances of our LV2 plug-in in one process, as a session with many tracks has them: 1, 8
# and 32 instances in the small lilv host (benchmarks/Lv2Bench.cpp), each with its own ports, all run
# in every host block, at 48 kHz on noise. Per instance: ns per frame (median of several runs) and
# instructions per frame under callgrind, with their ratio to one instance alone; and the resident
# memory each further instance adds (VmRSS once all have run, less once the first alone has, over
# the number added) beside the size of an instance's two delay lines at 48 kHz. A figure, never a
# test.
#
#   bash benchmarks/instances-bench.sh [--counts "1 8 32"] [--block 512] [--runs 5] [--no-install]
#
# ZK_BUILD_DIR points at another build directory (default build/); the LV2 bundle must be built.
# Settings as in lv2-bench.sh: the dotted eighth at 120 BPM, feedback 50 %.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/artefacts.sh"
source "$root/benchmarks/bench-common.sh"
counts="1 8 32"
block=512
runs=5
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --counts) counts=$2; shift 2 ;;
    --block) block=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) echo "instances-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

[ -d "$build" ] || { echo "instances-bench: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
ZK_BUILD_CONFIG=Release zk_edition "$(zk_editions | head -n 1)" || exit 1
[ -d "$lv2" ] || { echo "instances-bench: build the LV2 plug-in first ($lv2)" >&2; exit 1; }
bench_packages instances-bench "$install" liblilv-dev lv2-dev valgrind pkg-config
bench_lv2_host "$build"
host="$build/lv2_bench"
export LV2_PATH="$(dirname "$lv2"):/usr/lib/lv2"
sets="div=3 feedback=50"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
field() { sed -n "s/.*[ ^]$1=\([^ ]*\).*/\1/p" "$2"; }

# callgrind in parallel (counts do not depend on the load), then the timing runs one at a time
for k in $counts; do
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$tmp/cg.$k" \
    "$host" "$lv2_uri" --block "$block" --seconds 1 --instances "$k" --count $sets >"$tmp/count.$k" 2>"$tmp/vg.$k" &
done
for k in $counts; do
  # shellcheck disable=SC2086
  "$host" "$lv2_uri" --block "$block" --seconds 5 --runs "$runs" --instances "$k" $sets >"$tmp/time.$k"
done
wait

# the delay lines: two of the smallest power of two of at least 4096 samples and not below 6 s
# + 8192 samples (the engine's line length), 32-bit floats
lines_kb=$(awk 'BEGIN { n = 4096; while (n < 48000 * 6 + 8192) n *= 2; printf "%d", 2 * n * 4 / 1024 }')

echo "$name: instances in one lilv host, 48 kHz, noise, host blocks of $block, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "(per instance and stereo frame; ns: median of $runs runs of 5 s of audio; instructions: callgrind, 1 s;"
echo " memory: resident memory each instance after the first adds; an instance's delay lines: $lines_kb kB)"
printf "%-10s %10s %14s %8s %10s %8s %16s %12s\n" instances ns/frame "(least-most)" "x one" Ir/frame "x one" "kB each added" "beyond lines"
first=""
for k in $counts; do
  ns=$(field ns_median "$tmp/time.$k"); lo=$(field ns_min "$tmp/time.$k"); hi=$(field ns_max "$tmp/time.$k")
  frames=$(field frames "$tmp/count.$k")
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$tmp/cg.$k")
  ir=$(awk -v t="$total" -v n="$frames" -v k="$k" 'BEGIN { printf "%.1f", t / n / k }')
  one=$(field rss_one_kb "$tmp/time.$k"); all=$(field rss_all_kb "$tmp/time.$k")
  [ -n "$first" ] || first="$ns $ir"
  read -r ns1 ir1 <<<"$first"
  awk -v k="$k" -v ns="$ns" -v lo="$lo" -v hi="$hi" -v ir="$ir" -v ns1="$ns1" -v ir1="$ir1" -v one="$one" -v all="$all" -v lines="$lines_kb" \
    'BEGIN { each = k > 1 ? sprintf("%.0f", (all - one) / (k - 1)) : "-"
             over = k > 1 ? sprintf("%+.0f", (all - one) / (k - 1) - lines) : "-"
             printf "%-10d %10.2f %14s %8.2f %10.1f %8.2f %16s %12s\n", k, ns, sprintf("(%.2f-%.2f)", lo, hi), ns / ns1, ir, ir / ir1, each, over }'
done
