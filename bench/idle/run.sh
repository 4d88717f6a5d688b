#!/usr/bin/env bash
# Idle CPU of the launcher (and its web processes) on the sign-in screen, on every view, with a
# text field focused, with a dialog open and on every view with a game running, next to a bare
# WebKitGTK window measured the same way in the same run. Needs a display and a JDK:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/idle/run.sh [settle seconds] [measured seconds] [states]
# Builds an optimised test build in its own folder, or measures TW_BENCH_LAUNCHER
# (see bench/support/window_bench.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_bench.sh"
build_bench idle_bench "$here/bench/idle/idle_bench.cpp"
# The launch tests' stand-in game, which the bench launches from My Modpacks.
game="$build/idle-game"
rm -rf "$game" && mkdir -p "$game/classes"
javac -encoding UTF-8 -d "$game/classes" "$here/tests/launch/game/TestGame.java"
jar cf "$game/test-game.jar" -C "$game/classes" .
TW_IDLE_GAME_JAR="$game/test-game.jar" "$build/idle_bench" "$launcher" "$build/bare_webview" "${1:-30}" "${2:-10}" ${3:+"$3"}
