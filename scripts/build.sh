#!/usr/bin/env bash
# Configures and builds everything (plug-ins, standalone, tests, benchmarks) into build/.
# Usage: scripts/build.sh [extra cmake --build arguments]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
build=${ZK_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" "$@"
