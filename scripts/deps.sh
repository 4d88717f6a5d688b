#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need, then the
# interface's npm packages from the committed lock file. Safe to run repeatedly.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # back end
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libzip-dev libbrotli-dev libssl-dev
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev xvfb xauth libxtst-dev webkit2gtk-driver openjdk-17-jdk-headless
  clang libclang-rt-14-dev zip unzip
  # packaging checks
  desktop-file-utils appstream dpkg-dev
  # full Unicode case mapping (instance editor)
  libicu-dev
  # interface
  nodejs npm chromium
)

# One query for all of them (run.sh goes through here on every start).
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '$4 == "installed" {print $1}' || true)"
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
# node and npm may already come from elsewhere on the machine; only install them when absent.
# Decided before anything else, so a machine with all it needs never waits for apt.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || kept+=("$p"); done
  missing=("${kept[@]}")
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

cd "$here/web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
