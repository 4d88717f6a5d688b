#!/usr/bin/env bash
# Installs what the tests need, builds a test build (automation on) and runs every test:
# the C++ suites (display tests under Xvfb) and the interface's unit and page tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-test"
# Tests speak only to loopback fixture servers; a proxy from the environment must not see them.
export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
"$here/scripts/deps.sh" test
# Each stage says when it starts, counted from here, so a slow run shows where it went.
stage() { echo "== $1 (at $((SECONDS / 60))m$((SECONDS % 60))s)"; }
# The sanitizer builds of the C++ suites (their own script) run beside everything below, at a
# lower priority: the test build is what every later stage waits for, so it comes first.
san_log="$(mktemp)"; nice -n 10 "$here/scripts/test-sanitizers.sh" >"$san_log" 2>&1 & san_pid=$!
# The interface's own services are compiled into the bundle; in the test build they point at a
# closed loopback port so that no test page ever reaches out (tests that need them serve them).
# The sign-in tests need a client identifier; this one is made up and names no application.
closed="http://127.0.0.1:9"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_AUTOMATION=ON \
  -DTARNWICK_URL_AVATAR="$closed" -DTARNWICK_URL_PANEL="$closed" \
  -DTARNWICK_URL_MODRINTH_API="$closed/v2" -DTARNWICK_URL_MODRINTH_SITE="$closed" \
  -DTARNWICK_URL_MODRINTH_CDN="$closed" \
  -DTARNWICK_MS_CLIENT_ID=00000000-0000-0000-0000-000000000000

jobs="$(nproc)"
status=0
stage "C++ tests"
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE 'xvfb|fuzz') || status=1
# The fuzz target (one clang command, then one fuzzing process) also runs beside the rest.
fuzz_pid=""
if [ -n "$(cd "$build" && ctest -N -L fuzz | grep -E '^ +Test +#' || true)" ]; then
  fuzz_log="$(mktemp)"
  (cd "$build" && nice -n 10 ctest --output-on-failure -L fuzz) >"$fuzz_log" 2>&1 & fuzz_pid=$!
fi
stage "C++ tests in a real window (Xvfb)"
# Each end-to-end test starts an X server of its own, so a few run at once.
xjobs=$(( jobs < 4 ? jobs : 4 ))
(cd "$build" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$xjobs" -L xvfb) || status=1
stage "Packaging (install tree, desktop entry, Debian package installed and started)"
"$here/scripts/test-package.sh" "$build" || status=1
stage "Interface tests"
(cd "$here/web" && npm test --silent) || status=1
if [ -n "$fuzz_pid" ]; then
  stage "Fuzzing (short bounded runs)"
  wait "$fuzz_pid" || status=1; cat "$fuzz_log"
fi
stage "C++ tests under sanitizers"
wait "$san_pid" || status=1; cat "$san_log"
stage "done"
exit $status
