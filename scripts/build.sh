#!/usr/bin/env bash
# Builds the interface into dist/ and the executable into the given build folder.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build folder}"; shift || true

(cd "$here/web" && npm run build --silent)
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
