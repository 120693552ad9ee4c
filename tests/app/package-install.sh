#!/usr/bin/env bash
# Builds the Debian package, installs it with apt into this machine, checks what it put where,
# runs the installed plovik under Xvfb and hands it an address from a second plovik, then removes
# the package again. Needs root (CI runs as root) and PLOVIK_TEST_SERVERS_ENV.
#
#   package-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
if [ "$(id -u)" -ne 0 ]; then echo "skipped: installing a package needs root"; exit 77; fi
if [ -z "${PLOVIK_TEST_SERVERS_ENV:-}" ]; then echo "skipped: PLOVIK_TEST_SERVERS_ENV is not set"; exit 77; fi
if dpkg-query -W -f='${Status}' plovik 2>/dev/null | grep -q 'install ok installed'; then
  echo "FAIL: a plovik package is installed already; this test would replace and remove it" >&2
  exit 1
fi

rm -f "$build"/plovik_*.deb
cmake --build "$build" --target package >"$build/package-install.log" 2>&1 || { tail -30 "$build/package-install.log"; exit 1; }
deb=$(realpath "$build"/plovik_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "FAIL: the package declares no Qt dependency" >&2; exit 1; }

remove() { DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 plovik >/dev/null 2>&1 || true; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >/dev/null

for path in /usr/bin/plovik /usr/bin/plovik-cli /usr/share/applications/plovik.desktop \
  /usr/share/icons/hicolor/scalable/apps/plovik.svg; do
  [ -e "$path" ] || { echo "FAIL: $path is not installed" >&2; exit 1; }
done
# The sleep inhibitor's module, which the programs load from beside them at their first assertion.
dpkg -L plovik | grep -Eq '^/usr/lib/(.*/)?plovik/plovik-power\.so$' || { echo "FAIL: plovik-power.so is not installed" >&2; exit 1; }
grep -qx 'Exec=plovik %U' /usr/share/applications/plovik.desktop
grep -qx 'MimeType=x-scheme-handler/plovik;' /usr/share/applications/plovik.desktop
status=0; /usr/bin/plovik-cli >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "FAIL: the installed plovik-cli answered $status without arguments" >&2; exit 1; }

bash "$source/tests/app/desktop-e2e.sh" /usr/bin/plovik /usr/share/applications/plovik.desktop \
  "$build/screens/package" --quick
remove
trap - EXIT
! dpkg-query -W -f='${Status}' plovik 2>/dev/null | grep -q 'install ok installed' || { echo "FAIL: plovik is still installed" >&2; exit 1; }
[ ! -e /usr/bin/plovik ] || { echo "FAIL: /usr/bin/plovik is still there after removal" >&2; exit 1; }
echo "== the package installed, ran and was removed"
