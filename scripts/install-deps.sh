#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips apt when all are present.
set -euo pipefail
packages=(g++ cmake ninja-build python3 locales
          zlib1g-dev liblzma-dev libjpeg-dev libpng-dev libexpat1-dev libsqlite3-dev
          libgtest-dev libbenchmark-dev
          libdraco-dev  # reference codec of the shell compression benchmark only
          libmeshoptimizer-dev  # reference simplifier of the level-of-detail benchmark only
          assimp-testmodels  # a real mesh (its OFF figure) for the simplifier tests
          unzip zip p7zip-full libxml2-utils libjpeg-turbo-progs pngcheck
          acl attr  # getfacl, setfacl, getfattr, setfattr: access lists kept when an output is replaced
          clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
# Tests check that number text ignores a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
