#!/usr/bin/env bash
# Builds the installation modules optimised (own build folder, no shell, no tests), then
# builds and runs the vanilla installation benchmark. Optional argument: rounds (default 3).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TW_BENCH_BUILD:-$here/build-bench}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARNWICK_BUILD_SHELL=OFF -DTARNWICK_BUILD_TESTS=OFF >/dev/null
libs=(mc_install mojang json http fs dirs endpoints digest zip runtime events text core)
# Each library the benchmark links: a static library's own dependencies are not built with it.
for l in "${libs[@]}"; do
  cmake --build "$build" --target "tw_$l" >/dev/null 2>&1 || true
done
link=()
for l in "${libs[@]}"; do
  [ -f "$build/libtw_$l.a" ] && link+=("$build/libtw_$l.a")
done
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" -I"$here/tests" \
  "$here/bench/install/install_bench.cpp" "${link[@]}" \
  $(pkg-config --cflags --libs libzip libcurl libcrypto cpp-httplib) -lpthread \
  -o "$build/install_bench"
"$build/install_bench" "$@"
