#!/usr/bin/env bash
# Runs plovik-cli from a fresh checkout: installs what is missing, builds quietly into build/ and
# hands every argument over, e.g. `scripts/run.sh get https://host/file.iso`. Without arguments it
# prints the usage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh"

build=$root/build
mkdir -p "$build"
log=$build/run-build.log
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       ninja -C "$build" plovik-cli; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi

exec "$build/cli/plovik-cli" "$@"
