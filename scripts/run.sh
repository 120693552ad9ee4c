#!/usr/bin/env bash
# Runs Plovik from a fresh checkout: installs what is missing, builds quietly into build/ and hands
# every argument over. `scripts/run.sh get|resume|queue|inspect|hash ...` runs the terminal front
# end plovik-cli (e.g. `scripts/run.sh get https://host/file.iso`); with no arguments, or with
# addresses, plovik:// URLs or .pkdownload bundles, it starts the desktop program plovik.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-}" in
  get|resume|queue|inspect|hash|help|-h|--help|--version) target=plovik-cli; program=cli/plovik-cli ;;
  *) target=plovik; program=app/plovik ;;
esac
if [ "$target" = plovik ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: there is no display to show the Plovik window on; to download in the terminal, use scripts/run.sh get URL" >&2
  exit 1
fi

bash "$root/scripts/setup.sh"

build=$root/build
mkdir -p "$build"
log=$build/run-build.log
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       ninja -C "$build" -j "${PLOVIK_JOBS:-$(nproc)}" "$target"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi

exec "$build/$program" "$@"
