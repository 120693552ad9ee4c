#!/usr/bin/env bash
# Stops every test server that start.sh started in DIR, by the process ids it recorded, and
# removes the test account. Safe to run more than once, and when some or all of it is gone.
#   bash tests/servers/stop.sh DIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=servers_lib.sh
source "$here/servers_lib.sh"

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
[ -d "$dir" ] || exit 0

targets=()
if [ -f "$dir/run/pids" ]; then
  while read -r _name pid started; do
    [ -n "${pid:-}" ] || continue
    leaders=()
    if is_recorded_process "$pid" "$started"; then leaders+=("$pid"); fi
    # Even with the recorded process gone, what it left in its session is stopped.
    mapfile -t members < <(session_members "$pid")
    leaders+=("${members[@]}")
    [ ${#leaders[@]} -gt 0 ] || continue
    # sshd's connection processes start sessions of their own, so take the whole tree.
    mapfile -t below < <(descendants "${leaders[@]}")
    targets+=("${leaders[@]}" "${below[@]}")
  done <"$dir/run/pids"
fi
stop_pids "${targets[@]}"
rm -f "$dir/run/pids"

status=0
if [ -f "$dir/run/account" ]; then
  account=$(cat "$dir/run/account")
  if remove_account "$account"; then
    rm -f "$dir/run/account"
  else
    echo "stop.sh: could not remove the test account $account" >&2
    status=1
  fi
fi
exit $status
