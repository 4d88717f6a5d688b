#!/usr/bin/env bash
# Start-up to page loaded (median of several runs), resident memory of the launcher and its
# WebKit helper processes after load (the processes this run started only), start to a usable
# Discover view against a bare window doing the same three loopback searches, and the
# bridge's round-trip time over 1,000 calls, each next to a baseline measured in the same run.
# Needs a display: run it under
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/startup/run.sh [runs]
# Builds an optimised test build in its own folder, or measures TW_BENCH_LAUNCHER
# (see bench/support/window_bench.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_bench.sh"
build_bench startup_bench "$here/bench/startup/startup_bench.cpp"
"$build/startup_bench" "$launcher" "$build/bare_webview" "${1:-5}"
