#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a given time.
#   bash scripts/fuzz.sh [-j jobs] [seconds per target, default 60] [target name ...]
# Runs `jobs` targets at a time (default 1). Corpora grow in build-fuzz/corpus/<target>/,
# seeded by the target's own writers, with fuzz/seeds/<target>/ read as well; a crash leaves
# its input as build-fuzz/artifacts/<target>/crash-* and the log in build-fuzz/logs/.
# KESTRIN_FUZZ_FORK=N and KESTRIN_FUZZ_UNCHARGED_LOOP=N: see scripts/fuzz-common.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
seconds=${1:-60}
shift || true
bash scripts/install-deps.sh
fuzz_build "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(fuzz_all_targets)
fi
fuzz_many "$seconds" "$jobs" "$fuzz_build_dir" "${targets[@]}"
