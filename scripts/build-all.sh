#!/usr/bin/env bash
# The main job: sets the machine up and builds the plug-ins, the standalone program, the tests and
# the benchmarks into build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$@"
