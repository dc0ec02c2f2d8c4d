#!/usr/bin/env bash
# Installs what is needed and builds everything in release form.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_TESTS=OFF \
      -DKESTRIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Built the libraries and benchmarks in $build."
echo "The JT importer does not exist yet, so there is no sample import to run."
