# Sourced by the scripts that use the built product: the editions the build makes and where it puts
# each one's deliverables. The configure step writes each edition's identity from its block in
# CMakeLists.txt into <build>/editions/ (cmake/Edition.cmake); nothing here names an edition.
#   ZK_BUILD_DIR       the build directory (default build/)
#   ZK_BUILD_CONFIG    the build type (default Release)
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=${ZK_BUILD_DIR:-$root/build}

# The editions' targets, one a line, in the order CMakeLists.txt adds them; nothing before the
# build is configured.
zk_editions() {
  if [ -f "$build/editions/list" ]; then cat "$build/editions/list"; fi
}

# zk_edition TARGET: sets the edition's identity (edition, name, vendor, version, lv2_uri,
# program_name, render_name, file_suffix) and its built files (artefacts, vst3, lv2, standalone,
# render; render is empty for an edition without a render command).
zk_edition() {
  local file="$build/editions/$1.sh"
  [ -f "$file" ] || { echo "artefacts: no edition $1 in $build (configure the build first)" >&2; return 1; }
  # shellcheck source=/dev/null
  source "$file"
  artefacts="$build/${edition}_artefacts/${ZK_BUILD_CONFIG:-Release}"
  vst3="$artefacts/VST3/$name.vst3"
  lv2="$artefacts/LV2/$name.lv2"
  standalone="$artefacts/Standalone/$name"
  render=""
  if [ -n "$render_name" ]; then render="$build/$render_name"; fi
}
