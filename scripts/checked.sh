#!/usr/bin/env bash
# The checked builds and their tests (part of the test command; usable on its own):
#   asan  the unit, editor, host, soak and concurrency tests and short seeded runs of the fuzz
#         targets under AddressSanitizer + UndefinedBehaviorSanitizer, with JUCE's assertions on
#   tsan  the concurrency test under ThreadSanitizer, with JUCE's assertions on
# Usage: scripts/checked.sh [asan|tsan]... (default: both). Build folders: build-asan/ and
# build-tsan/ (ZK_CHECKED_DIR_<PRESET>, e.g. ZK_CHECKED_DIR_ASAN, to put one elsewhere).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
bash "$root/scripts/setup.sh" >/dev/null # cheap when everything is there; copies the page's fonts
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)

# A jassert aborts (tests/checked/JuceAssertions.h); so does any sanitizer report.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:handle_abort=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/checked/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"

for preset in "${presets[@]}"; do
  var="ZK_CHECKED_DIR_${preset^^}"
  dir=${!var:-$root/build-$preset}
  start=$SECONDS
  if [ ! -f "$dir/build.ninja" ]; then
    cmake --preset "$preset" -S "$root" -B "$dir" >/dev/null
  fi
  cmake --build "$dir"
  built=$SECONDS
  # The standalone programs and the VST3 editors in a window (whose helpers the host tests build)
  # start WebKit's own processes, which are not checked code: those tests run in the release build.
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -E '^(Standalone|Vst3Editor|FullEditor)[.]'

  echo "checked: $preset built in $((built - start)) s, tested in $((SECONDS - built)) s"
done
