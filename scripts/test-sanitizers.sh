#!/usr/bin/env bash
# Builds the C++ tests twice more, with sanitizers, and runs them (no window needed):
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, every suite that needs no display;
#   build-tsan: ThreadSanitizer, the suites whose code shares state between threads (runtime,
#               process, launch sessions, http, dispatcher).
# Any report fails the run: the sanitizers stop the test at the first one.
# Usage: scripts/test-sanitizers.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TW_JOBS:-$(nproc)}"
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"

# -O1 keeps the builds quick and the reports readable; -g1 (line tables, in place of the debug
# configuration's full -g) is all a report's stack needs and compiles faster. The back end needs
# no interface, so the embedded page is the stand-in one and the GTK shell is left out.
configure() {
  local build="$1" flags="$2"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_SHELL=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG= \
    -DTARNWICK_DIST_DIR="$build/no-dist" \
    -DCMAKE_CXX_FLAGS="-O1 -g1 -fno-omit-frame-pointer $flags" \
    -DCMAKE_C_FLAGS="-O1 -g1 -fno-omit-frame-pointer $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
}

asan() {
  local build="$here/build-asan"
  configure "$build" "-fsanitize=address,undefined -fno-sanitize-recover=all"
  cmake --build "$build" -j "$jobs"
  # Child processes the tests start (java, the stand-in programs) are not instrumented.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'xvfb|fuzz'
}

tsan() {
  local build="$here/build-tsan"
  local suites=(test_runtime test_process test_launch test_http test_dispatcher)
  configure "$build" "-fsanitize=thread"
  cmake --build "$build" -j "$jobs" --target "${suites[@]}"
  # ctest names tests by their GoogleTest names alone, so the suites are run directly, each
  # split into shards that run at once.
  local pids=() status=0 suite shard
  for suite in "${suites[@]}"; do
    for ((shard = 0; shard < jobs; shard++)); do
      # NB: ThreadSanitizer's shadow memory does not fit every randomised address layout of
      # newer kernels ("unexpected memory mapping"); the tests run with randomisation off.
      # The HTTP client's time-limit tests measure wall time in seconds, which the sanitizer's
      # slowdown distorts; they run in the plain and the ASan builds.
      ( cd "$build" && GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" \
          GTEST_FILTER="-HttpClient.total_limit_*:HttpClient.stall_limit_*" \
          TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
          setarch "$(uname -m)" -R "./$suite" --gtest_brief=1 > "$build/$suite.$shard.log" 2>&1 ) &
      pids+=("$!:$suite.$shard")
    done
  done
  for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
      status=1
      echo "-- ${entry#*:} failed:"
      cat "$build/${entry#*:}.log"
    fi
  done
  return $status
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan)
pids=()
for stage in "${stages[@]}"; do
  case "$stage" in
    asan|tsan) ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
  # Both run at once: while one links or runs its slow suites the other compiles.
  mkdir -p "$here/build-$stage"
  ( "$stage" > "$here/build-$stage/stage.log" 2>&1 ) &
  pids+=("$!")
done
status=0
for i in "${!stages[@]}"; do
  if wait "${pids[$i]}"; then
    echo "== sanitizers: ${stages[$i]} passed"
  else
    status=1
    echo "== sanitizers: ${stages[$i]} FAILED; its log:"
    tail -n 200 "$here/build-${stages[$i]}/stage.log"
  fi
done
exit $status
