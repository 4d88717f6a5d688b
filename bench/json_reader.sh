#!/usr/bin/env bash
# Builds and runs the strict JSON reader benchmark (optimised, outside the CMake build)
# and prints its figures next to nlohmann-json's parser as the baseline.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" \
  "$here/bench/json_reader_bench.cpp" \
  "$here"/src/platform/json/*.cpp \
  "$here/src/mojang/manifest.cpp" \
  -o "$out/json_reader_bench"
"$out/json_reader_bench"
