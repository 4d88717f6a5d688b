#!/usr/bin/env bash
# Packaging check on a built test build: installs into a temporary DESTDIR and checks the tree,
# validates the desktop entry and the AppStream metadata, builds the Debian package, inspects
# it, checks it with lintian (no error or warning unless the package's overrides file lists it
# with a reason), installs it with apt, starts the installed executable in a real window until
# its page answers, and removes the package again.
# Usage: scripts/test-package.sh BUILD_DIR
set -euo pipefail
build="${1:?build folder}"
app_id="com.tarnwick.launcher"
work="$(mktemp -d)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarnwick-launcher >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

echo "-- install into a temporary DESTDIR"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
for f in \
  usr/bin/tarnwick-launcher \
  "usr/share/applications/$app_id.desktop" \
  "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/32x32/apps/$app_id.png" \
  "usr/share/icons/hicolor/128x128/apps/$app_id.png" \
  "usr/share/icons/hicolor/256x256/apps/$app_id.png" \
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -s "$work/root/$f" ] || fail "missing $f"
done
[ -x "$work/root/usr/bin/tarnwick-launcher" ] || fail "the executable is not executable"
grep -qx "StartupWMClass=$app_id" "$work/root/usr/share/applications/$app_id.desktop" || fail "StartupWMClass"
grep -qx "Exec=tarnwick-launcher" "$work/root/usr/share/applications/$app_id.desktop" || fail "Exec"

echo "-- validate the desktop entry and the AppStream metadata"
desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"

echo "-- build and inspect the Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb="$(ls "$work"/deb/tarnwick-launcher_*_amd64.deb)"
[ "$(basename "$deb")" = "tarnwick-launcher_0.1.0_amd64.deb" ] || fail "package file name $(basename "$deb")"
info="$(dpkg-deb --info "$deb")"
contents="$(dpkg-deb --contents "$deb")"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libzip4 libc6; do
  grep -q "Depends:.*$dep" <<<"$info" || fail "Depends lacks $dep"
done
grep -q "Recommends: default-jre | openjdk-17-jre" <<<"$info" || fail "Recommends"
grep -q "Package: tarnwick-launcher" <<<"$info" || fail "Package"
grep -q "Version: 0.1.0" <<<"$info" || fail "Version"
for f in ./usr/bin/tarnwick-launcher "./usr/share/applications/$app_id.desktop" \
  "./usr/share/icons/hicolor/256x256/apps/$app_id.png" "./usr/share/metainfo/$app_id.metainfo.xml" \
  ./usr/share/man/man1/tarnwick-launcher.1.gz ./usr/share/doc/tarnwick-launcher/changelog.gz \
  ./usr/share/doc/tarnwick-launcher/copyright; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
grep -q "^ Section: misc$" <<<"$info" || fail "Section"
# The changelog's latest entry is this version's.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tarnwick-launcher/changelog.gz | gzip -dc | sed -n 1p |
  grep -q "^tarnwick-launcher (0.1.0) " || fail "the changelog's latest entry is not for 0.1.0"

echo "-- check the Debian package with lintian"
# lintian's findings are shown with their explanations; --fail-on makes any error or warning
# fail the check, except those the package's own overrides file lists (lintian reads that
# file from the package).
overrides="usr/share/lintian/overrides/tarnwick-launcher"
if grep -q " ./$overrides\$" <<<"$contents"; then
  # Every override says why: the line before each one is a comment.
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$overrides" >"$work/overrides"
  awk '/^[[:space:]]*$/ { prev = ""; next }
       /^#/ { prev = $0; next }
       prev !~ /^#[[:space:]]*[^[:space:]]/ { print "override without a reason: " $0; bad = 1 }
       { prev = $0 }
       END { exit bad }' "$work/overrides" || fail "each lintian override needs a comment line with its reason"
fi
lintian_rc=0
lintian --info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
cat "$work/lintian.log"
case "$lintian_rc" in
  0) ;;
  2) fail "lintian reports errors or warnings that no override lists" ;;
  *) fail "lintian could not check the package (exit status $lintian_rc)" ;;
esac

echo "-- install the package, start it, remove it"
cp "$deb" "$work/pkg.deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$work/pkg.deb" >/dev/null
installed=1
[ -x /usr/bin/tarnwick-launcher ] || fail "not on the path after installing"
TW_INSTALLED_LAUNCHER=/usr/bin/tarnwick-launcher \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/test_e2e" --gtest_filter='DesktopIdentity.*'
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarnwick-launcher >/dev/null
installed=0
[ ! -e /usr/bin/tarnwick-launcher ] || fail "still installed after removal"
echo "package check: passed"
