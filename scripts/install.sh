#!/usr/bin/env bash
# Installs the built product for the current user:
#   ~/.vst3/Orvale Delay Vell.vst3     the VST3 plug-in
#   ~/.lv2/Orvale Delay Vell.lv2       the LV2 plug-in
#   ~/.local/bin/orvale-delay-vell     the standalone program (a copy: it is one self-contained file)
#   ~/.local/bin/orvale-render         the offline render command (likewise one file)
# Builds first (scripts/build-all.sh) when a built file is missing. An older installed copy is
# removed before the new one goes in, so no file of an older version stays behind.
#   ZK_BUILD_DIR       the build directory (default build/)
#   ZK_BUILD_CONFIG    the build type whose artefacts to install (default Release)
#   ZK_INSTALL_NO_BUILD=1   fail instead of building when a built file is missing
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/artefacts.sh"
command_name=orvale-delay-vell
render_name=orvale-render

built() {
  [ -f "$vst3/Contents/x86_64-linux/$name.so" ] && [ -f "$lv2/manifest.ttl" ] && [ -x "$standalone" ] && [ -x "$render" ]
}

if ! built; then
  if [ "${ZK_INSTALL_NO_BUILD:-0}" = 1 ]; then
    echo "install: the built files are missing in $artefacts" >&2
    exit 1
  fi
  echo "install: building first"
  bash "$root/scripts/build-all.sh"
  built || { echo "install: the build left no plug-ins in $artefacts" >&2; exit 1; }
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

install_bundle "$vst3" "$vst3_dir"
install_bundle "$lv2" "$lv2_dir"
mkdir -p "$bin_dir"
# rm first: the old file may be a link, or a running program's (which keeps its own copy).
install_program() {
  local program=$1 target="$bin_dir/$2"
  rm -f "$target"
  cp "$program" "$target"
  chmod 755 "$target"
}
install_program "$standalone" "$command_name"
install_program "$render" "$render_name"

echo "install: VST3 plug-in        $vst3_dir/$name.vst3"
echo "install: LV2 plug-in         $lv2_dir/$name.lv2 ($lv2_uri)"
echo "install: standalone program  $bin_dir/$command_name"
echo "install: render command      $bin_dir/$render_name"
case ":${PATH:-}:" in
  *":$bin_dir:"* | *":$bin_dir/:"*) ;;
  *)
    echo "install: $bin_dir is not on your PATH; Debian's ~/.profile adds it at your next login,"
    echo "install: or add it now: export PATH=\"$bin_dir:\$PATH\""
    ;;
esac
