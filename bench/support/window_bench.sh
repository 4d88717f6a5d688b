# Sourced by the window benchmarks: the launcher to measure, the bare WebKitGTK window beside
# it, and build_bench to compile a benchmark driver. Sets `here`, `build` and `launcher`.
# Builds an optimised test build (automation on, for WebKitWebDriver) in its own folder;
# TW_BENCH_LAUNCHER=<tarnwick_launcher of a test build> measures that one instead.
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

# build_bench NAME SOURCE: the driver, with the WebDriver client of the tests, as $build/NAME.
build_bench() {
  g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" -I"$here/tests" \
    "$2" "$here/tests/support/webdriver.cpp" \
    $(pkg-config --cflags --libs cpp-httplib) -lcrypto -lpthread -o "$build/$1"
}
