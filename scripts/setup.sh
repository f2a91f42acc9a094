#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Cheap when everything is already there: each step checks before it works.
#   - Debian packages (build tools, JUCE's Linux dependencies, test tools; clang with its sanitizer
#     and libFuzzer runtimes for the checked builds only)
#   - JUCE 8.0.6 from Debian 13's source package, unpacked into .cache/juce (git-ignored)
#   - the page's npm packages (npm ci)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="$root/.cache"
juce_version="8.0.6+ds-2"
juce_dir="$cache/juce"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev valgrind clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
  libfreetype-dev libfontconfig1-dev libgl-dev fonts-dejavu-core
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
  xvfb xauth libxtst-dev chromium lilv-utils lv2-dev dpkg-dev
  liblilv-dev lv2file jalv jackd2 sox x11-utils ardour
  clang-14 libclang-rt-14-dev llvm-14
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# JUCE 8: Debian 12 carries only JUCE 7, so take the source package of Debian 13 from the same
# archive, with private apt lists and cache so the system's apt setup is left as it is.
if [ ! -f "$juce_dir/.complete" ]; then
  echo "setup: fetching JUCE $juce_version"
  work="$cache/juce-apt"
  rm -rf "$work" "$juce_dir"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  cat > "$work/trixie.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::Etc::sourcelist=$work/trixie.sources" -o "Dir::State::Lists=$work/lists"
        -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$work/src" && apt-get "${opts[@]}" source --download-only "juce=$juce_version")
  dpkg-source -x "$work/src/juce_${juce_version}.dsc" "$juce_dir" >/dev/null
  touch "$juce_dir/.complete"
  rm -rf "$work"
fi

# Page packages: playwright-core (drives Debian's chromium), the fonts, the type checker.
if [ -f "$root/package-lock.json" ]; then
  stamp="$root/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/package-lock.json" "$stamp"; then
    echo "setup: npm ci"
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$root/package-lock.json" "$stamp"
  fi
fi
# The page's fonts (SIL Open Font Licence 1.1), latin subset, under the file names the page asks
# for. Git-ignored in web/, so the page also works opened straight from disk.
fonts="$root/node_modules/@fontsource"
for pair in "italiana/files/italiana-latin-400-normal.woff2 Italiana-n400.woff2" \
            "montserrat/files/montserrat-latin-400-normal.woff2 Montserrat-n400.woff2" \
            "montserrat/files/montserrat-latin-500-normal.woff2 Montserrat-n500.woff2" \
            "montserrat/files/montserrat-latin-600-normal.woff2 Montserrat-n600.woff2"; do
  set -- $pair
  if ! cmp -s "$fonts/$1" "$root/web/$2"; then
    mkdir -p "$root/web"
    cp "$fonts/$1" "$root/web/$2"
  fi
done
echo "setup: ready"
