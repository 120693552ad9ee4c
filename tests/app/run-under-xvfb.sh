#!/usr/bin/env bash
# Runs one desktop test binary on a real X server: a private Xvfb on a display it picks itself,
# stopped by its process id afterwards. The rest is run-gui-test.sh's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
displays=$(mktemp /tmp/plovik-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displays" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$displays"' EXIT
for _ in $(seq 100); do
  [ -s "$displays" ] && break
  sleep 0.05
done
[ -s "$displays" ] || { echo "run-under-xvfb.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$displays")
export QT_QPA_PLATFORM=xcb
bash "$here/run-gui-test.sh" "$@"
