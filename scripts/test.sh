#!/usr/bin/env bash
# Installs what is needed, builds the whole suite with the address and
# undefined-behaviour sanitizers, runs every test through CTest, then runs every
# fuzz target for a short time over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The real JT sample; tests that need it skip when it cannot be fetched.
bash scripts/fetch-sample.sh >/dev/null || echo "conrod.jt not fetched: its tests will skip" >&2
build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON \
      -DKESTRIN_BUILD_TESTS=ON -DKESTRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The fuzz targets are built with clang in a build of their own.
source scripts/fuzz-common.sh
fuzz_build "$(nproc)"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd "$build"
  ctest --output-on-failure -j "$(nproc)"
)
# Every fuzz target for a short time, from a fresh corpus of its seeds, $(nproc) at a time
# (about 8 minutes on 2 cores at the default). Long runs: scripts/fuzz.sh.
mapfile -t fuzz_targets < <(fuzz_all_targets)
rm -rf "$fuzz_build_dir/short"
fuzz_many "${KESTRIN_FUZZ_SECONDS:-25}" "$(nproc)" "$fuzz_build_dir/short" "${fuzz_targets[@]}"
