#!/usr/bin/env bash
# Installs the Debian packages of one set, then the interface's npm packages from the committed
# lock file. Safe to run repeatedly.
# Usage: scripts/deps.sh [run|test]
#   run   what building a release and running it need (scripts/run.sh)
#   test  the run set and the tools the tests use (scripts/test.sh; the default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
set_name="${1:-test}"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

run_packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config
  # back end: window and web view, HTTP, archives, compression, TLS, Unicode, JSON
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev libzip-dev
  libbrotli-dev libssl-dev libicu-dev nlohmann-json3-dev
  # the web view's stored settings: their check and last good copy
  libsqlite3-dev
  # the services' certificates (HTTPS from the launcher and from npm)
  ca-certificates
  # interface build
  nodejs npm
  # the game runs on Java
  default-jre
)
test_packages=(
  # C++ tests: GoogleTest, the loopback fixture servers, the test jars (Java 17 compiler)
  libgtest-dev libgmock-dev libcpp-httplib-dev openjdk-17-jdk-headless zip unzip
  # real-window tests: X server, synthetic input, WebDriver for the web view
  xvfb xauth libxtst-dev webkit2gtk-driver
  # fuzzing and sanitizer runtimes
  clang libclang-rt-14-dev
  # packaging checks: desktop entry, AppStream, the Debian package and its checker
  desktop-file-utils appstream dpkg-dev lintian
  # interface page tests
  chromium
)
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac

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
