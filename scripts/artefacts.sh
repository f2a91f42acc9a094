# Sourced by the scripts that use the built product: where the build puts each deliverable.
#   ZK_BUILD_DIR       the build directory (default build/)
#   ZK_BUILD_CONFIG    the build type (default Release)
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
build=${ZK_BUILD_DIR:-$root/build}
name="Orvale Delay Vell"
lv2_uri="urn:quellsound:orvale-delay-vell"
artefacts="$build/OrvaleDelayVell_artefacts/${ZK_BUILD_CONFIG:-Release}"
vst3="$artefacts/VST3/$name.vst3"
lv2="$artefacts/LV2/$name.lv2"
standalone="$artefacts/Standalone/$name"
render="$build/orvale-render"
