#!/usr/bin/env bash
# Builds the interface into dist/ and the executable into the given build folder.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build folder}"; shift || true

# Configure first: it writes the service addresses (TARNWICK_URL_*) that the interface's build
# reads too, so both halves always speak to the same services.
# Each build folder embeds an interface built into a folder of its own, so builds of several
# configurations (release, test, sanitizers) never overwrite each other's bundle.
dist="$build/dist"
cmake -S "$here" -B "$build" -G Ninja -DTARNWICK_DIST_DIR="$dist" "$@" >/dev/null
(
  set -a
  # shellcheck disable=SC1091
  [ -f "$build/endpoints.env" ] && . "$build/endpoints.env"
  set +a
  export TARNWICK_WEB_OUT_DIR="$dist"
  cd "$here/web" && npm run build --silent
)
# Re-run the configure step: it picks up the files the interface build produced.
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build"
