#!/usr/bin/env bash
# scripts/install.sh into a scratch HOME, from an existing build (it must not build anything):
# the four installed things are complete copies of the built ones, an older installation's stray
# files are gone, other plug-ins in the same folders are left alone, and a second run gives the
# same result.
#
# Then the installed program, started by its name from PATH in another folder on a private X
# display, shows its editor's page (its child process for the web view is started from the
# program's own file, not from the current folder).
#
# Usage: install-test.sh <source dir> <build dir> <build config> <xwindow_probe>
# Screenshots go to ZK_ARTEFACT_DIR (default: the scratch folder, removed at the end).
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 <source dir> <build dir> <build config> <xwindow_probe>" >&2
  exit 2
fi
source_dir=$1 build_dir=$2 config=$3 probe=$4
name="Orvale Delay Vell"
artefacts="$build_dir/OrvaleDelayVell_artefacts/$config"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-install.XXXXXX")
xvfb_pid="" program_pid=""
# shellcheck source=../standalone/window-test.sh
source "$source_dir/tests/standalone/window-test.sh"
cleanup() {
  local status=$?
  stop_process "$program_pid"
  stop_process "$xvfb_pid"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
home="$scratch/home"
mkdir -p "$home"

failures=0
fail() {
  echo "install test: $*" >&2
  failures=$((failures + 1))
}

run_install() {
  local path=$1 log=$2
  local status=0
  env HOME="$home" PATH="$path" ZK_BUILD_DIR="$build_dir" ZK_BUILD_CONFIG="$config" ZK_INSTALL_NO_BUILD=1 \
    bash "$source_dir/scripts/install.sh" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "install test: scripts/install.sh failed (status $status)" >&2
    exit 1
  fi
}

# check_edition NAME TARGET PROGRAM RENDER URI: one edition's bundles and programs, as built
check_edition() {
  local name=$1 artefacts="$build_dir/$2_artefacts/$config" program="$home/.local/bin/$3" render=$4 uri=$5
  local vst3="$home/.vst3/$name.vst3" lv2="$home/.lv2/$name.lv2"
  [ -f "$vst3/Contents/x86_64-linux/$name.so" ] || fail "no $vst3/Contents/x86_64-linux/$name.so"
  [ -f "$lv2/manifest.ttl" ] || fail "no $lv2/manifest.ttl"
  [ -f "$lv2/lib$name.so" ] || fail "no $lv2/lib$name.so"
  grep -q "<$uri>" "$lv2/manifest.ttl" 2>/dev/null || fail "$lv2/manifest.ttl does not name $uri"
  diff -r "$artefacts/VST3/$name.vst3" "$vst3" >/dev/null 2>&1 || fail "$vst3 differs from the built bundle"
  diff -r "$artefacts/LV2/$name.lv2" "$lv2" >/dev/null 2>&1 || fail "$lv2 differs from the built bundle"
  check_program "$program" "$artefacts/Standalone/$name" "standalone program"
  check_program "$home/.local/bin/$render" "$build_dir/$render" "render command"
}

check_installed() {
  check_edition "$name" OrvaleDelayVell orvale-delay-vell orvale-render urn:quellsound:orvale-delay-vell
  # the full edition beside it, under names of its own
  check_edition "Orvale Delay" OrvaleDelay orvale-delay orvale-delay-render urn:quellsound:orvale-delay
}

check_program() {
  local program=$1 built=$2 what=$3
  if [ -L "$program" ] || [ ! -f "$program" ] || [ ! -x "$program" ]; then
    fail "$program is not an executable file of its own"
  elif ! cmp -s "$built" "$program"; then
    fail "$program differs from the built $what"
  fi
}

# An older installation: stray files in both bundles, the program as a link into some build, and
# another vendor's plug-ins next to ours.
mkdir -p "$home/.vst3/$name.vst3/Contents/x86_64-linux" "$home/.lv2/$name.lv2" "$home/.local/bin" \
  "$home/.vst3/Other.vst3" "$home/.lv2/Other.lv2"
echo old > "$home/.vst3/$name.vst3/Contents/x86_64-linux/old-module.so"
echo old > "$home/.lv2/$name.lv2/old-presets.ttl"
ln -s /nonexistent/build/orvale "$home/.local/bin/orvale-delay-vell"
echo "old render" > "$home/.local/bin/orvale-render"
echo keep > "$home/.vst3/Other.vst3/keep"
echo keep > "$home/.lv2/Other.lv2/keep"

# PATH without ~/.local/bin: the script says how to add it.
run_install "/usr/bin:/bin" "$scratch/first.log"
check_installed
[ ! -e "$home/.vst3/$name.vst3/Contents/x86_64-linux/old-module.so" ] || fail "the old VST3 bundle's file stayed"
[ ! -e "$home/.lv2/$name.lv2/old-presets.ttl" ] || fail "the old LV2 bundle's file stayed"
[ -f "$home/.vst3/Other.vst3/keep" ] && [ -f "$home/.lv2/Other.lv2/keep" ] || fail "other plug-ins were touched"
for where in "$home/.vst3/$name.vst3" "$home/.lv2/$name.lv2" "$home/.local/bin/orvale-delay-vell" \
  "$home/.local/bin/orvale-render"; do
  grep -qF "$where" "$scratch/first.log" || fail "the script does not say it installed $where"
done
grep -q "not on your PATH" "$scratch/first.log" || fail "no hint that $home/.local/bin is not on PATH"

# Again, with ~/.local/bin on PATH: same result, no hint.
run_install "$home/.local/bin:/usr/bin:/bin" "$scratch/second.log"
check_installed
if grep -q "not on your PATH" "$scratch/second.log"; then fail "a PATH hint although ~/.local/bin is on PATH"; fi
# The installed render command runs from its installed copy.
if ! "$home/.local/bin/orvale-render" --version >"$scratch/version.log" 2>&1; then
  fail "the installed orvale-render does not run: $(cat "$scratch/version.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- install.sh output (first run)" >&2
  cat "$scratch/first.log" >&2
  exit 1
fi

# The installed program by its name, from a folder that holds nothing of it.
title=$name
artefact_dir=${ZK_ARTEFACT_DIR:-$scratch/artefacts}
mkdir -p "$artefact_dir" "$scratch/elsewhere"
fail_window() {
  echo "install test: $*" >&2
  "$probe" shot "$title" "$artefact_dir/installed-program-failed.png" 2>/dev/null || true
  show_logs 40 "$scratch/program.log" "$scratch/xvfb.log"
  exit 1
}
use_private_home "$scratch" # the same HOME, now with XDG folders of its own
printf 'pcm.testnull { type null hint { show on description "test null device" } }\n' >"$home/.asoundrc"
start_private_display "$scratch" || fail_window "Xvfb did not start"
"$probe" atoms || fail_window "the X probe cannot reach $DISPLAY"
(cd "$scratch/elsewhere" && exec env PATH="$home/.local/bin:/usr/bin:/bin" orvale-delay-vell) \
  >"$scratch/program.log" 2>&1 &
program_pid=$!
watched_pid=$program_pid
fail() { fail_window "$@"; }
nudge() { "$probe" nudge "$title" >/dev/null 2>&1 || true; }
window_up() { "$probe" find "$title" >/dev/null 2>&1; }
wait_for 60 "the installed program's window" window_up
# the page fills the window below its title bar (and the input mute banner), 4 pixels in
size=$("$probe" size "$title") || fail "cannot measure the window"
knob_at 4 $((${size##* } - 564))
wait_for 60 "the page's Feedback knob drawn by the installed program" knob_drawn
nudge
sleep 0.5
"$probe" shot "$title" "$artefact_dir/installed-program.png" || fail "cannot take a screenshot"
"$probe" close "$title" || fail "cannot ask the window to close"
for _ in $(seq 150); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the installed program ended with status $status"

echo "install test: VST3, LV2, standalone and render command installed into a scratch HOME and replaced cleanly; the installed program started by name shows its page"
