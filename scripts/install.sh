#!/usr/bin/env bash
# Installs every built edition for the current user (NAME is the edition's name, PROGRAM and
# RENDER its file names, all from its block in CMakeLists.txt):
#   ~/.vst3/NAME.vst3        the VST3 plug-in
#   ~/.lv2/NAME.lv2          the LV2 plug-in
#   ~/.local/bin/PROGRAM     the standalone program (a copy: it is one self-contained file)
#   ~/.local/bin/RENDER      the offline render command, for an edition that has one (likewise)
# Builds first (scripts/build-all.sh) when a built file is missing. An older installed copy is
# removed before the new one goes in, so no file of an older version stays behind.
#   ZK_BUILD_DIR       the build directory (default build/)
#   ZK_BUILD_CONFIG    the build type whose artefacts to install (default Release)
#   ZK_INSTALL_NO_BUILD=1   fail instead of building when a built file is missing
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/artefacts.sh"

# every edition's four files are there (and the build has been configured)
built() {
  local editions
  editions=$(zk_editions)
  [ -n "$editions" ] || return 1
  for e in $editions; do
    zk_edition "$e"
    [ -f "$vst3/Contents/x86_64-linux/$name.so" ] && [ -f "$lv2/manifest.ttl" ] && [ -x "$standalone" ] &&
      { [ -z "$render" ] || [ -x "$render" ]; } || return 1
  done
}

if ! built; then
  if [ "${ZK_INSTALL_NO_BUILD:-0}" = 1 ]; then
    echo "install: the built files are missing in $build" >&2
    exit 1
  fi
  echo "install: building first"
  bash "$root/scripts/build-all.sh"
  built || { echo "install: the build left no plug-ins in $build" >&2; exit 1; }
fi

home=${HOME:?install: HOME is not set}
vst3_dir="$home/.vst3"
lv2_dir="$home/.lv2"
bin_dir="$home/.local/bin"

# Replaces dir/<bundle name> with a fresh copy of the bundle.
install_bundle() {
  local bundle=$1 dir=$2
  local target
  target="$dir/$(basename "$bundle")"
  mkdir -p "$dir"
  rm -rf "$target"
  cp -R "$bundle" "$target"
}

# rm first: the old file may be a link, or a running program's (which keeps its own copy).
install_program() {
  local program=$1 target="$bin_dir/$2"
  mkdir -p "$bin_dir"
  rm -f "$target"
  cp "$program" "$target"
  chmod 755 "$target"
}

for e in $(zk_editions); do
  zk_edition "$e"
  install_bundle "$vst3" "$vst3_dir"
  install_bundle "$lv2" "$lv2_dir"
  install_program "$standalone" "$program_name"
  [ -z "$render" ] || install_program "$render" "$render_name"

  echo "install: $name"
  echo "install: VST3 plug-in        $vst3_dir/$name.vst3"
  echo "install: LV2 plug-in         $lv2_dir/$name.lv2 ($lv2_uri)"
  echo "install: standalone program  $bin_dir/$program_name"
  [ -z "$render" ] || echo "install: render command      $bin_dir/$render_name"
done
case ":${PATH:-}:" in
  *":$bin_dir:"* | *":$bin_dir/:"*) ;;
  *)
    echo "install: $bin_dir is not on your PATH; Debian's ~/.profile adds it at your next login,"
    echo "install: or add it now: export PATH=\"$bin_dir:\$PATH\""
    ;;
esac
