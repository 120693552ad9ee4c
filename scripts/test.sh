#!/usr/bin/env bash
# Installs what is missing, builds Plovik four ways (warnings as errors; ASan+UBSan; TSan for
# the threaded core; clang with libFuzzer), starts the real test servers, runs every test through CTest,
# stops the servers and exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=${PLOVIK_JOBS:-$(nproc)}
# The four build kinds are the presets of CMakePresets.json (default, asan, tsan, fuzz), each in
# its own folder (build, build-asan, build-tsan, build-fuzz).
build() { # build PRESET
  local preset=$1 dir=build
  [ "$preset" = default ] || dir=build-$preset
  mkdir -p "$dir"
  cmake --preset "$preset" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build --preset "$preset" -j "$jobs"
}

echo "== build (warnings as errors)"
build default
echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
build asan
echo "== build (ThreadSanitizer: the threaded core and its tests)"
build tsan
echo "== build (fuzzers)"
build fuzz

servers=$(mktemp -d /tmp/plovik-servers.XXXXXX)
stop_servers() { bash "$root/tests/servers/stop.sh" "$servers" || true; rm -rf "$servers"; }
trap stop_servers EXIT
echo "== starting test servers in $servers"
bash tests/servers/start.sh "$servers"
export PLOVIK_TEST_SERVERS_ENV=$servers/servers.env

status=0
run_ctest() { # run_ctest PRESET
  echo "== ctest --preset $1"
  ctest --preset "$1" -j "$jobs" || status=1
}
run_ctest default
run_ctest asan
run_ctest tsan
run_ctest fuzz

if [ $status -ne 0 ]; then echo "== FAILED"; else echo "== all tests passed"; fi
exit $status
