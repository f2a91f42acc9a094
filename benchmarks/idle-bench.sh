#!/usr/bin/env bash
# What one instance costs while it does nothing audible: our LV2 plug-in in jalv (console, so no
# editor) under a private JACK server with the dummy driver (48 kHz), its inputs left unconnected
# (JACK hands them silence), beside Ardour's a-Delay in the same set-up. For each it reads the
# CPU time of jalv's process and of each of its threads from /proc (schedstat: nanoseconds on a
# core) over a stretch after a warm-up, and prints them as a share of one core with each thread's
# wake-ups per second (the audio thread wakes once per period). A figure, never a test.
#
#   bash benchmarks/idle-bench.sh [--seconds 20] [--period 256] [--runs 1] [--no-install]
#
# ZK_BUILD_DIR points at another build directory (default build/); the LV2 bundle must be built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZK_BUILD_DIR:-$root/build}
seconds=20
period=256
runs=1
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --period) period=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) echo "idle-bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

[ -d "$build" ] || { echo "idle-bench: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
source "$root/scripts/artefacts.sh"
source "$root/benchmarks/bench-common.sh"
# the first edition the build makes
ZK_BUILD_CONFIG=Release zk_edition "$(zk_editions | head -n 1)" || exit 1
[ -d "$lv2" ] || { echo "idle-bench: build the LV2 plug-in first ($lv2)" >&2; exit 1; }

bench_packages idle-bench "$install" jalv jackd2 ardour-lv2-plugins

ours=$lv2_uri
export LV2_PATH="$(dirname "$lv2"):/usr/lib/lv2"

tmp=$(mktemp -d)
jackd_pid="" jalv_pid="" hold=""
cleanup() {
  [ -n "$hold" ] && exec {hold}>&- 2>/dev/null
  [ -n "$jalv_pid" ] && kill -TERM "$jalv_pid" 2>/dev/null
  [ -n "$jackd_pid" ] && kill -TERM "$jackd_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# nothing of the user's: a private HOME and no display (jalv's console never opens an editor)
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache" XDG_DATA_HOME="$tmp/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
unset DISPLAY WAYLAND_DISPLAY
export JACK_DEFAULT_SERVER="orvale-idle-$$"
# shellcheck source=../tests/standalone/private-jack.sh
source "$root/tests/standalone/private-jack.sh"
start_private_jack "$tmp/jackd.log" "$period" || { cat "$tmp/jackd.log" >&2; echo "idle-bench: no JACK server" >&2; exit 1; }

# "TID NS WAKES NAME" per thread of a process (NS: time on a core, WAKES: voluntary context
# switches, NAME: the thread's name, spaces as underscores)
threads() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/schedstat" ] || continue
    echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat") $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status") $(tr ' ' _ <"$t/comm")"
  done 2>/dev/null | sort
}

measure() { # label uri run key
  local label=$1 uri=$2 client="idle$3-$RANDOM" key=$4
  rm -f "$tmp/in"
  mkfifo "$tmp/in"
  jalv -n "$client" -x "$uri" <"$tmp/in" >"$tmp/jalv.log" 2>&1 &
  jalv_pid=$!
  exec {hold}>"$tmp/in" # jalv's console reads commands until this closes
  local up=""
  for _ in $(seq 150); do
    jack_lsp 2>/dev/null | grep -q "^$client:" && { up=yes; break; }
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$up" ] || { cat "$tmp/jalv.log" >&2; echo "idle-bench: jalv did not start $uri" >&2; exit 1; }
  sleep 3 # warm-up: start-up work done
  threads "$jalv_pid" >"$tmp/t0"
  local t0 t1
  t0=$(date +%s.%N)
  sleep "$seconds"
  threads "$jalv_pid" >"$tmp/t1"
  t1=$(date +%s.%N)
  exec {hold}>&-
  hold=""
  for _ in $(seq 100); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$jalv_pid" 2>/dev/null || true
  wait "$jalv_pid" 2>/dev/null || true
  jalv_pid=""
  # threads that lived through the whole stretch; the busiest first
  join "$tmp/t0" "$tmp/t1" | awk -v name="$label" -v span="$(echo "$t1 - $t0" | bc)" '
    { ns = $5 - $2; wakes = $6 - $3; total += ns; line[NR] = sprintf("%8.3f %%  %7.1f /s  %-8s %s", ns / span / 1e7, wakes / span, $1, $7); key[NR] = ns }
    END {
      printf "%-22s process %8.3f %% of a core over %.1f s\n", name, total / span / 1e7, span
      n = NR
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (key[j] > key[i]) { t = key[i]; key[i] = key[j]; key[j] = t; s = line[i]; line[i] = line[j]; line[j] = s }
      for (i = 1; i <= n; i++) if (key[i] > 0) printf "  thread %s\n", line[i]
    }' >"$tmp/result"
  cat "$tmp/result"
  sed -n '1s/.* process *\([0-9.]*\) %.*/\1/p' "$tmp/result" >>"$tmp/process.$key"
}

echo "One idle instance in jalv (console, no editor), JACK dummy driver, 48 kHz, $period-frame periods,"
echo "silence in, $seconds s after a 3 s warm-up; $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "(per thread: share of one core, voluntary wake-ups per second, thread id and name)"
for r in $(seq "$runs"); do
  measure "$name" "$ours" "$r" ours
  measure "a-Delay (Ardour)" urn:ardour:a-delay "$r" peer
done
echo
awk -v name="$name" 'FNR == 1 { f++ } { v[f, FNR] = $1; n = FNR } END {
       for (i = 1; i <= n; i++) d[i] = v[1, i] - v[2, i]
       for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (d[j] < d[i]) { t = d[i]; d[i] = d[j]; d[j] = t }
       printf "%s minus a-Delay, whole process: %.3f %% of a core (median of %d)\n", name, d[int((n + 1) / 2)], n }' \
  "$tmp/process.ours" "$tmp/process.peer"
