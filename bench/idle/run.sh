#!/usr/bin/env bash
# Idle CPU of the launcher (and its web processes) on the sign-in screen and on every view,
# next to a bare WebKitGTK window measured the same way in the same run. Needs a display:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/idle/run.sh [settle seconds] [measured seconds]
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
  "$here/bench/idle/idle_bench.cpp" "$here/tests/support/webdriver.cpp" \
  $(pkg-config --cflags --libs cpp-httplib) -lpthread -o "$build/idle_bench"
"$build/idle_bench" "$launcher" "$build/bare_webview" "${1:-30}" "${2:-10}"
