# shellcheck shell=bash
# Shared by scripts/fuzz.sh (long runs) and scripts/test.sh (a short run of every target):
# building the libFuzzer targets, seeding a corpus and running targets a few at a time.
# Source it from the top of the worktree.
#
# A target's corpus is seeded with the inputs its own writers make (FuzzSeeds); the committed
# inputs in fuzz/seeds/NAME/ (repro inputs and crashes found earlier) are passed as a second
# corpus folder, which libFuzzer reads but never writes to.

#
# KESTRIN_FUZZ_FORK=N runs each target as libFuzzer's -fork=N does (N processes, a new one
# per job) and goes on past faults to the end of the time, each fault's input kept; the run
# fails when any was kept. KESTRIN_FUZZ_UNCHARGED_LOOP=N builds, in build-fuzz-uncharged/, the
# targets with one loop of the import that does its work N more times without charging the
# work meter (fuzz/CMakeLists.txt), which the jt_import target must find.

if [ "${KESTRIN_FUZZ_UNCHARGED_LOOP:-0}" != 0 ]; then
  fuzz_build_dir=build-fuzz-uncharged
else
  fuzz_build_dir=build-fuzz
fi

# Configures the clang build of the targets and builds them all with the given parallelism.
fuzz_build() {
  cmake -S . -B "$fuzz_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_FUZZ=ON \
        -DKESTRIN_FUZZ_UNCHARGED_LOOP="${KESTRIN_FUZZ_UNCHARGED_LOOP:-0}" \
        -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$fuzz_build_dir" --target fuzz_targets -j "$1"
}

# The name of every target, one a line.
fuzz_all_targets() {
  local source
  for source in fuzz/*.cpp; do
    basename "$source" .cpp
  done
}

# fuzz_one TARGET SECONDS ROOT: seeds ROOT/corpus/TARGET and fuzzes TARGET for SECONDS over it
# and the committed seeds. The log goes to ROOT/logs/TARGET.log, a faulty input to
# ROOT/artifacts/TARGET/; prints one line on success, the input and the log's tail on a fault.
fuzz_one() {
  local target=$1 seconds=$2 root=$3
  local program="$fuzz_build_dir/fuzz/fuzz_$target"
  local corpus="$root/corpus/$target" artifacts="$root/artifacts/$target" log="$root/logs/$target.log"
  local folders=("$corpus")
  [ -d "fuzz/seeds/$target" ] && folders+=("fuzz/seeds/$target")
  mkdir -p "$corpus" "$artifacts" "$root/logs"
  if ! KESTRIN_FUZZ_SEED_DIR="$corpus" "$program" >/dev/null 2>"$log"; then
    echo "== $target: writing its seeds failed"
    tail -20 "$log"
    return 1
  fi
  local fork=()
  if [ "${KESTRIN_FUZZ_FORK:-0}" != 0 ]; then
    fork=(-fork="$KESTRIN_FUZZ_FORK" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  local before
  before=$(find "$artifacts" -type f | wc -l)
  # An input that runs for a minute is a fault, not a slow case: it would stall the run.
  local status=0
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 "${fork[@]}" \
      -artifact_prefix="$artifacts/" "${folders[@]}" >"$log" 2>&1 || status=$?
  local found=$(($(find "$artifacts" -type f | wc -l) - before))
  if [ "$status" -eq 0 ] && [ "$found" -eq 0 ]; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
    echo "== $target: ${seconds}s${fork:+ (${fork[0]})}, ${runs:-?} runs, no fault"
    return 0
  fi
  {
    echo "== $target: FAULT ($found inputs kept)"
    grep -a 'Test unit written to' "$log" | head -20 || true
    # What each fault was (a -fork run keeps only these lines of a job's log).
    grep -a 'ERROR:' "$log" | head -20 || true
    [ "$found" -gt 0 ] || echo "(no input saved; see $log)"
    echo "-- last lines of $log:"
    tail -40 "$log"
  }
  return 1
}

# fuzz_many SECONDS JOBS ROOT TARGET...: runs fuzz_one for every target, JOBS at a time, and
# fails when any target found a fault. Each target's report is printed whole once it ends.
fuzz_many() {
  local seconds=$1 jobs=$2 root=$3
  shift 3
  mkdir -p "$root/status"
  rm -f "$root"/status/*
  local target
  for target in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    (
      if fuzz_one "$target" "$seconds" "$root" >"$root/status/$target.report" 2>&1; then
        touch "$root/status/$target.ok"
      fi
      cat "$root/status/$target.report"
    ) &
  done
  wait
  local failed=()
  for target in "$@"; do
    [ -e "$root/status/$target.ok" ] || failed+=("$target")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs in $root/artifacts/)"
  else
    echo "Every target ran ${seconds}s without a fault."
  fi
  echo "fuzz: $(($# - ${#failed[@]})) passed, ${#failed[@]} failed"
  [ ${#failed[@]} -eq 0 ]
}
