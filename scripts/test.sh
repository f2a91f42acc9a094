#!/usr/bin/env bash
# The project's test command: sets the machine up, builds everything and runs every test
# (native tests and the page tests in headless Chromium) through ctest, then both checked builds
# (scripts/checked.sh: AddressSanitizer + UndefinedBehaviorSanitizer with short fuzz runs, and
# ThreadSanitizer on the concurrency test, both with JUCE's assertions on).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build-all.sh"
source "$root/scripts/env.sh"
# Programs that open windows or web views write caches under HOME: keep them out of the user's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
ctest --test-dir "${ZK_BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)"
bash "$root/scripts/checked.sh" asan tsan
