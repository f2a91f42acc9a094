#!/usr/bin/env bash
# scripts/install.sh into a scratch HOME, from an existing build (it must not build anything):
# the four installed things are complete copies of the built ones, an older installation's stray
# files are gone, other plug-ins in the same folders are left alone, and a second run gives the
# same result.
#
# Usage: install-test.sh <source dir> <build dir> <build config>
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <source dir> <build dir> <build config>" >&2
  exit 2
fi
source_dir=$1 build_dir=$2 config=$3
name="Orvale Delay Vell"
artefacts="$build_dir/OrvaleDelayVell_artefacts/$config"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvale-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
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

check_installed() {
  local vst3="$home/.vst3/$name.vst3" lv2="$home/.lv2/$name.lv2" program="$home/.local/bin/orvale-delay-vell"
  [ -f "$vst3/Contents/x86_64-linux/$name.so" ] || fail "no $vst3/Contents/x86_64-linux/$name.so"
  [ -f "$lv2/manifest.ttl" ] || fail "no $lv2/manifest.ttl"
  [ -f "$lv2/lib$name.so" ] || fail "no $lv2/lib$name.so"
  grep -q "urn:quellsound:orvale-delay-vell" "$lv2/manifest.ttl" 2>/dev/null ||
    fail "$lv2/manifest.ttl does not name urn:quellsound:orvale-delay-vell"
  diff -r "$artefacts/VST3/$name.vst3" "$vst3" >/dev/null 2>&1 || fail "$vst3 differs from the built bundle"
  diff -r "$artefacts/LV2/$name.lv2" "$lv2" >/dev/null 2>&1 || fail "$lv2 differs from the built bundle"
  check_program "$program" "$artefacts/Standalone/$name" "standalone program"
  check_program "$home/.local/bin/orvale-render" "$build_dir/orvale-render" "render command"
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

echo "install test: VST3, LV2, standalone and render command installed into a scratch HOME and replaced cleanly"
