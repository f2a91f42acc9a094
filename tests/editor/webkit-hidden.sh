#!/usr/bin/env bash
# Runs a program where WebKitGTK cannot be found: in a private mount namespace of its own, the files
# of WebKitGTK, its JavaScriptCore and libsoup (both generations) read as empty files, so neither
# the dynamic linker nor a look-up by name finds a library there. The rest of the system is
# untouched; ZK_WEBKIT_HIDDEN=1 tells the program. Exits 77 (skipped) where no private mount
# namespace can be made.
#
# Usage: webkit-hidden.sh <program> [arguments...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <program> [arguments...]" >&2; exit 2; }
if [ "${ZK_WEBKIT_HIDING:-}" != 1 ]; then
  # a user namespace of its own where the system allows one, else (as root) a mount namespace only
  for how in -rm -m; do
    unshare "$how" true 2>/dev/null && ZK_WEBKIT_HIDING=1 exec unshare "$how" bash "$0" "$@"
  done
  echo "webkit-hidden: no private mount namespace here, skipped"
  exit 77
fi
empty=$(mktemp "${TMPDIR:-/tmp}/orvale-empty.XXXXXX")
trap 'rm -f "$empty"' EXIT
hidden=0
for name in libwebkit2gtk-4.1.so libjavascriptcoregtk-4.1.so libsoup-3.0.so \
            libwebkit2gtk-4.0.so libjavascriptcoregtk-4.0.so libsoup-2.4.so; do
  for lib in $(/sbin/ldconfig -p | awk -v n="$name" '$1 == n { print $NF }'); do
    mount --bind "$empty" "$(readlink -f "$lib")"
    hidden=$((hidden + 1))
  done
done
echo "webkit-hidden: $hidden library files hidden"
ZK_WEBKIT_HIDDEN=1 "$@"
