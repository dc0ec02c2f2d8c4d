#!/usr/bin/env bash
# Fetches the JT sample conrod.jt from Debian's assimp-testmodels package into a
# cache folder (default build-cache/samples) and prints its path. The file is never
# committed. Exits non-zero, printing why, when it cannot be fetched.
set -euo pipefail
cache="${1:-$(cd "$(dirname "$0")/.." && pwd)/build-cache/samples}"
target="$cache/conrod.jt"
if [ -s "$target" ]; then echo "$target"; exit 0; fi
mkdir -p "$cache"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download assimp-testmodels >/dev/null 2>&1) || {
  echo "fetch-sample: apt-get download assimp-testmodels failed" >&2; exit 1; }
deb="$(ls "$work"/assimp-testmodels_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "fetch-sample: no package downloaded" >&2; exit 1; }
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/assimp/models/JT/conrod.jt 2>/dev/null || \
  dpkg-deb -x "$deb" "$work/x"
src="$(find "$work" -name conrod.jt -print -quit)"
[ -n "$src" ] || { echo "fetch-sample: conrod.jt not in the package" >&2; exit 1; }
cp "$src" "$target.part" && mv "$target.part" "$target"
echo "$target"
