#!/usr/bin/env bash
# Our LV2 plug-in beside the delays a Linux musician would pick instead, in one small LV2 host of our
# own (benchmarks/Lv2Bench.cpp, on lilv), at 48 kHz on noise: ns per frame (median of several runs)
# and instructions per frame under callgrind, with ratios to Ardour's a-Delay measured in the same
# run, at several host block sizes; then our own cost split by function (callgrind, inclusive
# counts); last, the render command's multiple of real time on ten minutes of noise. A figure, never
# a test. Installs its peers (Debian packages) itself when they are missing.
#
#   bash benchmarks/lv2-bench.sh [--blocks "16 32 64 128 512 2048"] [--runs 9] [--no-install]
#
# ZK_BUILD_DIR points at another build directory (default build/); the LV2 bundle must be built.
# Settings: 375 ms (or the dotted eighth at 120 BPM), feedback 50 %, each peer's other controls at
# their defaults. Ours runs with its own defaults (1/8 at the host's 120 BPM, feedback 42 %) unless it
# has control ports, in which case the same matched values are set through them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/artefacts.sh"
source "$root/benchmarks/bench-common.sh"
blocks="16 32 64 128 512 2048"
runs=9
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --blocks) blocks=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) echo "lv2-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

[ -d "$build" ] || { echo "lv2-bench: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd) # lilv takes absolute paths only
# the first edition the build makes
ZK_BUILD_CONFIG=Release zk_edition "$(zk_editions | head -n 1)" || exit 1
bundle=$(dirname "$lv2")
[ -d "$lv2" ] || { echo "lv2-bench: build the LV2 plug-in first ($lv2)" >&2; exit 1; }
ours_name=$name

# the host's build needs and the peers, from Debian's archive
bench_packages lv2-bench "$install" liblilv-dev lv2-dev valgrind pkg-config sox ardour-lv2-plugins mda-lv2 calf-plugins zam-plugins
bench_lv2_host "$build"
host="$build/lv2_bench"
export LV2_PATH="$bundle:/usr/lib/lv2"

ours=$lv2_uri
# name | URI | control settings (SYMBOL=VALUE) for 375 ms and 50 % feedback
peers=(
  "$ours_name|$ours|div=3 feedback=50"
  "a-Delay (Ardour)|urn:ardour:a-delay|sync=0 time=375 feedback=50"
  # the delay control has no unit: 0.2579 puts the repeat at 375 ms (measured with lv2_bench --impulse)
  "DubDelay (MDA)|http://drobilla.net/plugins/mda/DubDelay|delay=0.2579 feedback=0.5"
  # its tempo mode at 120 BPM: 3/16 of a bar on both sides
  "Vintage Delay (Calf)|http://calf.sourceforge.net/plugins/VintageDelay|time_l=3 time_r=3 feedback=0.5"
  "ZamDelay|urn:zamaudio:ZamDelay|sync=0 time=375 feedb=0.5"
)
baseline=1 # a-Delay

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
field() { sed -n "s/.*[ ^]$1=\([^ ]*\).*/\1/p" "$2"; }

# callgrind runs in parallel (instruction counts do not depend on the load); timing runs one at a time
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
for b in $blocks; do
  for k in "${!peers[@]}"; do
    IFS='|' read -r _ uri sets <<<"${peers[$k]}"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$tmp/cg.$k.$b" \
      "$host" "$uri" --block "$b" --seconds 2 --count $sets >"$tmp/count.$k.$b" 2>"$tmp/vg.$k.$b" &
  done
done
for b in $blocks; do
  for k in "${!peers[@]}"; do
    IFS='|' read -r _ uri sets <<<"${peers[$k]}"
    # shellcheck disable=SC2086
    "$host" "$uri" --block "$b" --seconds 10 --runs "$runs" $sets >"$tmp/time.$k.$b"
  done
done
wait

# instructions per frame, total and by function (inclusive), from one callgrind file
ir() { # file frames -> total per frame
  awk -v n="$2" '/^(summary|totals):/ { printf "%.1f", $2 / n; exit }' "$1"
}
incl() { # file frames pattern -> inclusive count per frame of the first function matching
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v n="$2" -v pat="$3" 'index($0, pat) { gsub(",", "", $1); printf "%.1f", $1 / n; found = 1; exit }
                               END { if (!found) printf "-" }'
}

cores=$(nproc)
echo "LV2 delays in one lilv host, 48 kHz, noise, $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores"
echo "(ns: median of $runs runs of 10 s of audio; instructions: callgrind, 2 s of audio; a frame is one"
echo " sample of every channel; ratios are per channel, to a-Delay in the same run)"
for b in $blocks; do
  echo
  echo "host block $b samples"
  printf "%-22s %3s %10s %14s %8s %10s %8s %8s\n" "plug-in" "ch" "ns/frame" "(least-most)" "x a-Dly" "Ir/frame" "Ir/ch" "x a-Dly"
  bns=$(field ns_median "$tmp/time.$baseline.$b"); bch=$(field channels "$tmp/time.$baseline.$b")
  bir=$(ir "$tmp/cg.$baseline.$b" "$(field frames "$tmp/count.$baseline.$b")")
  for k in "${!peers[@]}"; do
    IFS='|' read -r name _ _ <<<"${peers[$k]}"
    ch=$(field channels "$tmp/time.$k.$b")
    ns=$(field ns_median "$tmp/time.$k.$b"); lo=$(field ns_min "$tmp/time.$k.$b"); hi=$(field ns_max "$tmp/time.$k.$b")
    i=$(ir "$tmp/cg.$k.$b" "$(field frames "$tmp/count.$k.$b")")
    awk -v name="$name" -v ch="$ch" -v ns="$ns" -v lo="$lo" -v hi="$hi" -v i="$i" -v bns="$bns" -v bch="$bch" -v bir="$bir" \
      'BEGIN { printf "%-22s %3d %10.1f %14s %8.2f %10.1f %8.1f %8.2f\n", name, ch, ns, sprintf("(%.1f-%.1f)", lo, hi),
               (ns / ch) / (bns / bch), i, i / ch, (i / ch) / (bir / bch) }'
  done
done

echo
echo "$ours_name, instructions per stereo frame by block size (its ratio to the 512-sample figure)"
printf "%-22s" "part"; for b in $blocks; do printf " %9s" "$b"; done; echo
split() { # block -> "total wrapper shell frame run loop"
  local f="$tmp/cg.0.$1" n
  n=$(field frames "$tmp/count.0.$1")
  local total shell proc run loop
  total=$(ir "$f" "$n")
  shell=$(incl "$f" "$n" "zk::ShellProcessor::processBlock(")
  proc=$(incl "$f" "$n" "zk::fx::Processor::process(")
  run=$(incl "$f" "$n" "delay::Engine::run(")
  loop=$(incl "$f" "$n" "delay::Engine::block<")
  echo "$total $shell $proc $run $loop"
}
declare -A parts
for b in $blocks; do parts[$b]=$(split "$b"); done
row() { # label awk-expression over t s p r l
  printf "%-22s" "$1"
  for b in $blocks; do
    read -r t s p r l <<<"${parts[$b]}"
    awk -v t="$t" -v s="$s" -v p="$p" -v r="$r" -v l="$l" "BEGIN { if (s == \"-\") s = p; v = $2; printf \" %9.1f\", v }"
  done
  echo
}
row "whole plug-in" "t"
row "  LV2 entry (wrapper)" "t - s"
row "  shell, own work" "s - p"
row "  frame, own work" "p - r"
row "  engine run, own work" "r - l"
row "  engine loop" "l"
if [[ " $blocks " == *" 512 "* ]]; then
  read -r t512 _ <<<"${parts[512]}"
  printf "%-22s" "whole / whole at 512"
  for b in $blocks; do read -r t _ <<<"${parts[$b]}"; awk -v t="$t" -v r="$t512" 'BEGIN { printf " %9.2f", t / r }'; done
  echo
fi

if [ -n "$render" ] && [ -x "$render" ]; then
  sox -n -r 48000 -c 2 -b 24 "$tmp/noise.wav" synth 600 whitenoise vol 0.5
  times=$(for k in 1 2 3; do
    "$render" --float -f -o "$tmp/noise-out.wav" "$tmp/noise.wav" | sed -n 's/.* \([0-9.]*\)x real time.*/\1/p'
  done | sort -n | paste -sd' ')
  echo
  echo "render command ($render_name, its defaults): 10 min of stereo noise at 48 kHz, files read and written:"
  echo "  $(echo "$times" | awk '{ print $2 }')x real time (median of 3 runs: $times)"
fi
