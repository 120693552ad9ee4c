#!/usr/bin/env bash
# Installs what is missing, builds Plovik four ways (warnings as errors; ASan+UBSan; TSan for
# the threaded core; clang with libFuzzer), starts the real test servers, runs every test through CTest,
# stops the servers and exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

jobs=${PLOVIK_JOBS:-$(nproc)}
build() { # build DIR TARGET [cmake args...]
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" -j "$jobs" "$target"
}

mkdir -p build build-asan build-tsan build-fuzz
echo "== build (warnings as errors)"
build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVIK_WERROR=ON
echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
build build-asan all -DCMAKE_BUILD_TYPE=Debug -DPLOVIK_WERROR=ON -DPLOVIK_SANITIZE=address
echo "== build (ThreadSanitizer: the threaded core and its tests)"
build build-tsan all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVIK_SANITIZE=thread
echo "== build (fuzzers)"
build build-fuzz fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPLOVIK_TESTS=OFF -DPLOVIK_FUZZ=ON

servers=$(mktemp -d /tmp/plovik-servers.XXXXXX)
stop_servers() { bash "$root/tests/servers/stop.sh" "$servers" || true; rm -rf "$servers"; }
trap stop_servers EXIT
echo "== starting test servers in $servers"
bash tests/servers/start.sh "$servers"
export PLOVIK_TEST_SERVERS_ENV=$servers/servers.env

status=0
run_ctest() { # run_ctest DIR [ctest args...]
  local dir=$1; shift
  echo "== ctest in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}
run_ctest build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizers/tsan.supp" \
  run_ctest build-tsan
run_ctest build-fuzz

if [ $status -ne 0 ]; then echo "== FAILED"; else echo "== all tests passed"; fi
exit $status
