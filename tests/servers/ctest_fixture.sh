#!/usr/bin/env bash
# The test servers as a CTest fixture, so that a single test that needs them runs alone
# (`ctest -R engine_server_tests` in build/).
#   ctest_fixture.sh start DIR   uses the servers of PLOVIK_TEST_SERVERS_ENV when it names a
#                                readable file (scripts/test.sh starts them once for all its
#                                builds), or else starts a set of servers in DIR
#   ctest_fixture.sh stop DIR    stops the servers of DIR, and only when start started them
# The tests read DIR/servers.env when PLOVIK_TEST_SERVERS_ENV is unset (tests/support/TestServers).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -ne 2 ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
action=$1 dir=$2
marker=$dir/started-by-ctest

case $action in
  start)
    if [ -n "${PLOVIK_TEST_SERVERS_ENV:-}" ]; then
      if [ -r "$PLOVIK_TEST_SERVERS_ENV" ]; then
        echo "using the running servers of $PLOVIK_TEST_SERVERS_ENV"
        exit 0
      fi
      echo "PLOVIK_TEST_SERVERS_ENV names $PLOVIK_TEST_SERVERS_ENV, which cannot be read" >&2
      exit 1
    fi
    bash "$here/start.sh" "$dir"
    touch "$marker"
    ;;
  stop)
    if [ -e "$marker" ]; then
      bash "$here/stop.sh" "$dir"
      rm -f "$marker"
    fi
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
