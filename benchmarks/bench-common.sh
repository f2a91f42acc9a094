# Sourced by the LV2 benchmark scripts, after `root` is set: what they share.
#   bench_packages TAG INSTALL PACKAGE...   installs the Debian packages that are missing (INSTALL
#                                           1), or stops with their list (INSTALL 0)
#   bench_lv2_host BUILD                    builds the small lilv host (benchmarks/Lv2Bench.cpp)
#                                           into BUILD/lv2_bench when it is missing or older

bench_packages() {
  local tag=$1 install=$2 missing sudo=""
  shift 2
  missing=$(for p in "$@"; do dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || echo "$p"; done)
  [ -n "$missing" ] || return 0
  [ "$install" = 1 ] || { echo "$tag: missing packages:" $missing >&2; exit 1; }
  [ "$(id -u)" = 0 ] || sudo="sudo"
  echo "$tag: installing" $missing >&2
  $sudo apt-get update -qq >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2
}

bench_lv2_host() {
  local host="$1/lv2_bench"
  if [ ! -x "$host" ] || [ "$root/benchmarks/Lv2Bench.cpp" -nt "$host" ]; then
    # shellcheck disable=SC2046
    g++ -O2 -std=c++17 -Wall -Wextra "$root/benchmarks/Lv2Bench.cpp" $(pkg-config --cflags --libs lilv-0) -o "$host"
  fi
}
