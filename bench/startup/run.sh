#!/usr/bin/env bash
# Start-up to page loaded (median of several runs), resident memory of the launcher and its
# WebKit helper processes after load (the processes this run started only), start to a usable
# Discover view against a bare window doing the same three loopback searches, and the
# bridge's round-trip time over 1,000 calls, each next to a baseline measured in the same run.
# Needs a display: run it under
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/startup/run.sh [runs]
# Builds an optimised test build (automation on, for WebKitWebDriver) in its own folder;
# TW_BENCH_LAUNCHER=<tarnwick_launcher of a test build> measures that one instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TW_BENCH_BUILD:-$here/build-bench-shell}"
launcher="${TW_BENCH_LAUNCHER:-}"
if [[ -z "$launcher" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_AUTOMATION=ON \
    -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target tarnwick_launcher >/dev/null
  launcher="$build/tarnwick_launcher"
fi
mkdir -p "$build"
gcc -O2 "$here/bench/startup/bare_webview.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) \
  -o "$build/bare_webview"
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" -I"$here/tests" \
  "$here/bench/startup/startup_bench.cpp" "$here/tests/support/webdriver.cpp" \
  $(pkg-config --cflags --libs cpp-httplib) -lpthread -o "$build/startup_bench"
"$build/startup_bench" "$launcher" "$build/bare_webview" "${1:-5}"
