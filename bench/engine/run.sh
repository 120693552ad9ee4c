#!/usr/bin/env bash
# Downloads a 1 GiB file from the local test nginx with 1, 4, 10 and 16 connections and prints
# throughput, CPU seconds and peak memory of each run; every result must match its source.
#   bench/engine/run.sh [SIZE_MiB]     (default 1024)
# Uses running test servers when PLOVIK_TEST_SERVERS_ENV names their servers.env, otherwise
# starts its own and stops them at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
size_mib=${1:-1024}
build=${PLOVIK_BENCH_BUILD:-$root/build-bench}

mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$build/bench-configure.log" 2>&1 ||
  { cat "$build/bench-configure.log"; exit 1; }
ninja -C "$build" engine_bench >/dev/null

servers=""
if [ -z "${PLOVIK_TEST_SERVERS_ENV:-}" ]; then
  servers=$(mktemp -d /tmp/plovik-bench-servers.XXXXXX)
  bash "$root/tests/servers/start.sh" "$servers" >/dev/null
  export PLOVIK_TEST_SERVERS_ENV=$servers/servers.env
fi
work=$(mktemp -d /tmp/plovik-bench.XXXXXX)
cleanup() {
  rm -rf "$work"
  [ -n "$big" ] && rm -f "$big"
  if [ -n "$servers" ]; then bash "$root/tests/servers/stop.sh" "$servers" || true; rm -rf "$servers"; fi
}
big=""
trap cleanup EXIT

value() { sed -n "s/^$1=//p" "$PLOVIK_TEST_SERVERS_ENV"; }
files=$(value FILES_DIR)
base=$(value HTTP_BASE)
name=bench-${size_mib}MiB-$$.bin
big=$files/$name
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$big"
expected=$(sha256sum "$big" | cut -d' ' -f1)

echo "engine benchmark: $size_mib MiB from $base/files/ (nginx on loopback), $(nproc) cores"
for connections in 1 4 10 16; do
  target=$work/c$connections
  mkdir -p "$target"
  line=$("$build/engine_bench" "$base/files/$name" "$connections" "$target")
  file=${line##*file=}
  actual=$(sha256sum "$file" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    echo "MISMATCH with $connections connections: $actual != $expected"; exit 1
  fi
  echo "${line% file=*} sha256=match"
  rm -rf "$target"
done
