#!/bin/sh
# Checks the packages as a distribution would: lintian (an error fails, warnings
# are listed), then the desktop entry and the AppStream metadata of the unpacked
# halvo-desktop with their validators.
#   check-packages.sh DESKTOP_DEB SIM_DEB
set -eu
[ $# -eq 2 ] || { echo "usage: $0 DESKTOP_DEB SIM_DEB" >&2; exit 2; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/tree"

status=0
lintian --fail-on error --display-level '>=warning' "$1" "$2" >"$root/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$root/lintian" || true
[ "$status" -eq 0 ] || { echo "lintian: failed ($status)"; exit 1; }
echo "lintian: no errors"

dpkg-deb -x "$1" "$root/tree"
desktop-file-validate "$root"/tree/usr/share/applications/*.desktop
echo "desktop-file-validate: passed"
appstreamcli validate --no-net "$root"/tree/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$root/tree"
