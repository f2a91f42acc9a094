#!/usr/bin/env bash
# The long soak (not part of the test command): an hour of audio by default through each of the
# built VST3 and LV2, run as fast as the machine goes, spread over 12 passes of the seven sample
# rates (8 k to 384 k). Prints the figures (real-time factor, blocks, parameter moves, state round
# trips, largest output, heap from pass to pass, time per sample by kind of input).
# Usage: scripts/soak.sh [MINUTES_OF_AUDIO_PER_FORMAT]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=${1:-60}
build=${ZK_BUILD_DIR:-$root/build}
program="$build/host_tests_artefacts/Release/host_tests"
[ -x "$program" ] || bash "$root/scripts/build.sh" --target host_tests
passes=12
export ZK_SOAK_PASSES=$passes
export ZK_SOAK_SECONDS=$(awk -v m="$minutes" -v p="$passes" 'BEGIN { print m * 60 / p / 7 }')
DISPLAY=:65535 "$program" --gtest_filter="*Soak*"
