#!/usr/bin/env bash
# Console flood figures through the real page: 100,000 and 1,000,000 lines from a stand-in
# game against a plain pipe reader, clicks and Stop during a flood against a quiet console,
# and the web process's memory before and after the floods; each against a baseline measured
# in the same run. Needs a display: run it under
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/console/run.sh [floods of 1M lines] [flood seconds]
# Uses the test build (automation on, for WebKitWebDriver and loopback service addresses):
# build-test of this worktree, or TW_BENCH_BUILD.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TW_BENCH_BUILD:-$here/build-test}"
[ -f "$build/CMakeCache.txt" ] || {
  echo "no test build in $build: run scripts/build.sh $build -DTARNWICK_AUTOMATION=ON first" >&2
  exit 2
}
cmake --build "$build" --target tarnwick_launcher launch_test_jars >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" -I"$here/tests" \
  "$here/bench/console/console_bench.cpp" "$here/tests/support/webdriver.cpp" \
  $(pkg-config --cflags --libs cpp-httplib) -lcrypto -lpthread -o "$build/console_bench"
"$build/console_bench" "$build/tarnwick_launcher" "$build/launch-test-jars" "${1:-6}" "${2:-3}"
