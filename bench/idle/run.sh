#!/usr/bin/env bash
# Idle CPU of the launcher (and its web processes) on the sign-in screen and on every view,
# next to a bare WebKitGTK window measured the same way in the same run. Needs a display:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/idle/run.sh [settle seconds] [measured seconds]
# Builds an optimised test build in its own folder, or measures TW_BENCH_LAUNCHER
# (see bench/support/window_bench.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_bench.sh"
build_bench idle_bench "$here/bench/idle/idle_bench.cpp"
"$build/idle_bench" "$launcher" "$build/bare_webview" "${1:-30}" "${2:-10}"
