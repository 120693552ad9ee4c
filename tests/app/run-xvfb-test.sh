#!/usr/bin/env bash
# Runs one desktop test binary on an X display of its own: an Xvfb server started here (it picks a
# free display) and stopped afterwards, then the private D-Bus session and temporary home of
# run-gui-test.sh on the xcb platform.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/plovik-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  if [ -s "$dir/display" ]; then break; fi
  if ! kill -0 "$xvfb" 2>/dev/null; then cat "$dir/xvfb.log" >&2; exit 1; fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then echo "Xvfb gave no display" >&2; cat "$dir/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
export QT_QPA_PLATFORM=xcb
bash "$here/run-gui-test.sh" "$@"
