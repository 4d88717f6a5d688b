#!/usr/bin/env bash
# Builds the launcher with its interface into the given build folder.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:?build folder}")"; shift || true

if [ ! -f "$here/web/node_modules/.package-lock.json" ]; then
  echo "The interface's packages are not installed: run scripts/deps.sh run (or npm ci in web/)." >&2
  exit 1
fi

# Each build folder embeds an interface built into a folder of its own, so builds of several
# configurations (release, test, sanitizers) never overwrite each other's bundle. The build
# builds the interface itself (cmake/web.cmake), with the service addresses of this folder's
# configuration, and only when one of its inputs changed.
args=(-G Ninja -DTARNWICK_DIST_DIR="$build/dist" -DTARNWICK_BUILD_WEB=ON "$@")

# Configure only a new folder or for new arguments: the build re-runs the configuration by
# itself when a CMake file changed, so an unchanged checkout goes straight to a build that
# has nothing to do.
stamp="$build/.build-arguments"
wanted="$(printf '%s\n' "${args[@]}")"
if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  cmake -S "$here" -B "$build" "${args[@]}" >/dev/null
  printf '%s\n' "$wanted" > "$stamp"
fi
cmake --build "$build"
