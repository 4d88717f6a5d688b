#!/usr/bin/env bash
# Installs what building and running need (scripts/deps.sh run), builds a release and starts
# it. On a checkout that is already built and unchanged, both steps find nothing to do and the
# window opens at once.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/deps.sh" run
"$here/scripts/build.sh" "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF
exec "$here/build-release/tarnwick_launcher"
