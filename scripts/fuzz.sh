#!/usr/bin/env bash
# Long fuzz runs (not part of the test command): builds the asan preset if needed, then runs each
# fuzz target for SECONDS (default 600) from its corpus in tests/fuzz/corpus, keeping what it finds
# in build-asan/fuzz-corpus/<target>/ and printing each target's executions, coverage and corpus.
# The web engine's message loop (web_settings) runs in Node for the same time.
# Usage: scripts/fuzz.sh [SECONDS] [target...]
#   (targets: fuzz_state fuzz_parameters fuzz_page_events web_settings)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_state fuzz_parameters fuzz_page_events web_settings)
native=()
for target in "${targets[@]}"; do [ "$target" = web_settings ] || native+=("$target"); done
dir=${ZK_CHECKED_DIR_ASAN:-$root/build-asan}
[ -f "$dir/build.ninja" ] || cmake --preset asan -S "$root" -B "$dir" >/dev/null
[ ${#native[@]} -eq 0 ] || cmake --build "$dir" --target "${native[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:handle_abort=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/checked/lsan.supp:print_suppressions=0"
declare -A corpus=([fuzz_state]=state [fuzz_parameters]=parameters [fuzz_page_events]=page-events)
seed=1
for target in "${targets[@]}"; do
  if [ "$target" = web_settings ]; then
    node "$root/tests/fuzz/web-settings.fuzz.js" "$seconds" "$seed"
    seed=$((seed + 1))
    continue
  fi
  run=(bash "$root/tests/fuzz/fuzz-run.sh" "$dir/$target" "$root/tests/fuzz/corpus/${corpus[$target]}" "$seconds" "$seed"
       "$dir/fuzz-corpus/$target")
  if [ "$target" = fuzz_page_events ]; then
    run=(bash "$root/tests/editor/with-xvfb.sh" "${run[@]}")
  fi
  "${run[@]}" | grep '^fuzz-run:\|^#\|ERROR\|SUMMARY\|abort\|Assertion'
  seed=$((seed + 1))
done
