#!/usr/bin/env bash
# Runs a test binary as a background job whose shell ends while the binary's keyring is frozen,
# as when a test run is started in the background from a shell that then exits: the job's
# process group loses its last parent outside it, and the kernel sends SIGHUP and SIGCONT to
# every group so orphaned that has a stopped member. The frozen keyring must not be among them.
#   run-in-orphaned-group.sh BINARY [ARGUMENTS...]    exits with the binary's status
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BINARY [ARGUMENTS...]" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# stopped_child_in GROUP: a process of GROUP has a stopped child.
stopped_child_in() {
  ps -e -o pid=,ppid=,pgid=,stat= | awk -v group="$1" '
    { parent[$1] = $2; pgid[$1] = $3; state[$1] = $4 }
    END {
      for (pid in state)
        if (state[pid] ~ /^T/ && pgid[parent[pid]] == group) exit 0
      exit 1
    }'
}

set -m # the job below is a process group of its own, whose only link outside is its leader
(
  ("$@"; echo $? >"$work/status") &
  for ((i = 0; i < 600; i++)); do
    stopped_child_in "$BASHPID" && exit 0
    [ -s "$work/status" ] && exit 0
    sleep 0.1
  done
) &
wait $!
set +m

for ((i = 0; i < 3000; i++)); do
  [ -s "$work/status" ] && exit "$(cat "$work/status")"
  sleep 0.1
done
echo "$0: $1 did not end within five minutes" >&2
exit 1
