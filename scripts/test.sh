#!/usr/bin/env bash
# Installs what is missing, builds Plovik four ways (warnings as errors; ASan+UBSan; TSan for
# the threaded core; clang with libFuzzer), starts the real test servers, runs every test through CTest,
# stops the servers and exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=${PLOVIK_JOBS:-$(nproc)}
# Most tests spend their time waiting on the servers, so CTest runs three times as many at once as
# there are cores; the fuzzers run for a fixed time each and use a whole core, so they get one each.
test_jobs=${PLOVIK_TEST_JOBS:-$((3 * jobs))}

# Each phase's time, printed as it ends and again at the end, so a slow phase shows at a glance.
timings=()
timed() { # timed NAME COMMAND...
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$(printf '%-14s %4d s' "$name" $((SECONDS - start)))")
  echo "== $name: $((SECONDS - start)) s"
  return $rc
}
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
timed "build default" build default
echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
timed "build asan" build asan
echo "== build (ThreadSanitizer: the threaded core and its tests)"
timed "build tsan" build tsan
echo "== build (fuzzers)"
timed "build fuzz" build fuzz

servers=$(mktemp -d /tmp/plovik-servers.XXXXXX)
stop_servers() { bash "$root/tests/servers/stop.sh" "$servers" || true; rm -rf "$servers"; }
trap stop_servers EXIT
echo "== starting test servers in $servers"
bash tests/servers/start.sh "$servers"
export PLOVIK_TEST_SERVERS_ENV=$servers/servers.env

status=0
run_ctest() { # run_ctest PRESET JOBS
  echo "== ctest --preset $1"
  timed "ctest $1" ctest --preset "$1" -j "$2" || status=1
}
run_ctest default "$test_jobs"
run_ctest asan "$test_jobs"
run_ctest tsan "$test_jobs"
run_ctest fuzz "$jobs"

echo "== time per phase"
printf '   %s\n' "${timings[@]}"
if [ $status -ne 0 ]; then echo "== FAILED"; else echo "== all tests passed"; fi
exit $status
