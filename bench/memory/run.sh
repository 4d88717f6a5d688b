#!/usr/bin/env bash
# Memory of the web process over a long session: Browse and Downloads in turn beside the seven
# main views in turn (1,000 switches each by default), each against its figure after the first
# 70, after a rest. Needs a display:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/memory/run.sh [switches] [ms per view] [rest seconds] [cycles]
# Builds an optimised test build in its own folder, or measures TW_BENCH_LAUNCHER
# (see bench/support/window_bench.sh). TW_BENCH_BEFORE=<tarnwick_launcher of another build>
# (an older page, say) runs every cycle in that one too, its columns beside this build's.
# The fourth argument names the cycles, a space between them (e.g. "discover,settings seven";
# "seven" is the seven main views), TW_BENCH_CSS a style sheet added to the page and
# TW_BENCH_SCRIPT a script run in it once, to tell which view and which of its looks hold
# memory. TW_BENCH_HITS=N makes the stand-in catalogue N packs (a full Browse page is 24
# cards; three by default). Without a GPU render node the launcher has the web process paint
# on the CPU; WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 measures the GPU
# painting through the software GL instead. The memory of console floods is bench/console's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_bench.sh"
build_bench memory_bench "$here/bench/memory/memory_bench.cpp"
"$build/memory_bench" "$launcher" "${1:-1000}" "${2:-150}" "${3:-30}" "${4:-}" ${TW_BENCH_BEFORE:+"$TW_BENCH_BEFORE"}
