#!/usr/bin/env bash
# Sets the machine up and builds the plug-ins, the standalone program, the tests and the benchmarks
# into build/ (ZK_BUILD_DIR). The main job (scripts/main.sh) and the test command run this first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$@"
