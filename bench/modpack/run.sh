#!/usr/bin/env bash
# Builds the modpack installer optimised (own build folder, no shell, no tests), then builds
# and runs the modpack installation benchmark. Optional argument: rounds (default 3).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TW_BENCH_BUILD:-$here/build-bench}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARNWICK_BUILD_SHELL=OFF -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tw_install >/dev/null
libs=(install commands sysinfo process mojang json http fs dirs endpoints digest zip runtime events sanitize text core)
link=()
for l in "${libs[@]}"; do
  [ -f "$build/libtw_$l.a" ] && link+=("$build/libtw_$l.a")
done
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" -I"$here/tests" \
  "$here/bench/modpack/modpack_bench.cpp" "${link[@]}" \
  $(pkg-config --cflags --libs libzip libcurl libcrypto cpp-httplib) -lpthread \
  -o "$build/modpack_bench"
"$build/modpack_bench" "$@"
