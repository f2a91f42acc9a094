#!/usr/bin/env bash
# Runs one fuzz target from its corpus in the repository for a bounded time.
# Usage: fuzz-run.sh FUZZER CORPUS_DIR SECONDS SEED [OUTPUT_DIR]
# New inputs go to OUTPUT_DIR (a scratch folder when none is given), never into the repository's
# corpus, which is read only. A crash, an abort (a broken invariant or a jassert) or a sanitizer
# report ends the run with a failure and leaves the input that caused it in the output folder.
set -euo pipefail
fuzzer=$(realpath "$1") corpus=$(realpath "$2") seconds=$3 seed=$4
out=${5:-}
scratch=$(mktemp -d)
trap '[ "${keep:-0}" = 1 ] || rm -rf "$scratch"' EXIT
if [ -z "$out" ]; then out="$scratch/corpus"; fi
mkdir -p "$out"
cd "$scratch"
status=0
"$fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out" "$corpus" > "$scratch/log" 2>&1 || status=$?
grep -v -E '^#[0-9]+.*(NEW|REDUCE|pulse)' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  keep=1
  echo "fuzz-run: $(basename "$fuzzer") failed (status $status); inputs in $out"
  exit 1
fi
# the figures of the run: executions, coverage and corpus size
execs=$(awk '/stat::number_of_executed_units/ { print $NF }' "$scratch/log")
last=$(grep -E '^#[0-9]+' "$scratch/log" | tail -1 || true)
echo "fuzz-run: $(basename "$fuzzer"): ${execs:-?} executions in ${seconds} s; last status: $last; corpus files: $(ls "$out" | wc -l) new + $(ls "$corpus" | wc -l) kept"
