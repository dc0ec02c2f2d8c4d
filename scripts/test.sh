#!/usr/bin/env bash
# Installs what is needed, builds the whole suite with the address and
# undefined-behaviour sanitizers, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The real JT sample; tests that need it skip when it cannot be fetched.
bash scripts/fetch-sample.sh >/dev/null || echo "conrod.jt not fetched: its tests will skip" >&2
build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON \
      -DKESTRIN_BUILD_TESTS=ON -DKESTRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The fuzz targets are built (not run) with clang in a build of their own.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_FUZZ=ON \
      -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$(nproc)"
