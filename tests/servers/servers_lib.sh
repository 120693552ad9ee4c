# shellcheck shell=bash
# Helpers shared by start.sh and stop.sh (sourced, not run).
#
# Every server start.sh starts is recorded in DIR/run/pids as "NAME PID START_TIME", where
# START_TIME is the process's start time from /proc, so that a later stop never signals a
# process that merely reuses a recorded id. The test account's name is in DIR/run/account.

# The comment of every test account; the folder of its run follows it.
account_marker="Plovik test servers in"

# proc_start_time PID: the start time of a running process, nothing when it is gone.
proc_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086 # split the fields on purpose
  set -- $stat
  [ "$1" != Z ] || return 1
  echo "${20}"
}

# record_pid DIR NAME PID
record_pid() {
  echo "$2 $3 $(proc_start_time "$3" || echo -)" >>"$1/run/pids"
}

# is_recorded_process PID START_TIME: the process still runs and is the one that was recorded.
is_recorded_process() {
  local now
  now=$(proc_start_time "$1") || return 1
  [ "$now" = "$2" ]
}

# descendants PID...: the ids of every process below the given ones.
descendants() {
  local table pending=("$@") pid child parent
  table=$(ps -e -o pid=,ppid= 2>/dev/null) || return 0
  while [ ${#pending[@]} -gt 0 ]; do
    pid=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r child parent; do
      if [ "$parent" = "$pid" ]; then
        echo "$child"
        pending+=("$child")
      fi
    done <<<"$table"
  done
}

# session_members PID: the processes of the session that PID led, other than PID itself. Every
# server runs in a session of its own, so this finds the nginx workers even after their master
# was killed. The kernel hands out no id while a session still uses it, so these processes
# belong to the recorded run even when the leader is gone.
session_members() {
  local pid sid
  ps -e -o pid=,sid= 2>/dev/null | while read -r pid sid; do
    if [ "$sid" = "$1" ] && [ "$pid" != "$1" ]; then echo "$pid"; fi
  done
}

# stop_pids PID...: TERM, up to five seconds of waiting, then KILL for what is left.
stop_pids() {
  [ $# -gt 0 ] || return 0
  local pid i
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for ((i = 0; i < 100; i++)); do
    [ "$(count_alive "$@")" -eq 0 ] && return 0
    sleep 0.05
  done
  for pid in "$@"; do
    if proc_start_time "$pid" >/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
}

# count_alive PID...: how many of the processes still run (zombies count as gone).
count_alive() {
  local pid alive=0
  for pid in "$@"; do
    if proc_start_time "$pid" >/dev/null; then alive=$((alive + 1)); fi
  done
  echo "$alive"
}

# remove_account NAME: ends the account's processes and deletes it with its group.
remove_account() {
  local name=$1 pids i
  id -u "$name" >/dev/null 2>&1 || return 0
  mapfile -t pids < <(ps -o pid= -u "$name" 2>/dev/null | tr -d ' ')
  stop_pids "${pids[@]}"
  for ((i = 0; i < 50; i++)); do
    # userdel fails while another process holds the account files' lock.
    userdel "$name" 2>/dev/null && break
    id -u "$name" >/dev/null 2>&1 || break
    sleep 0.1
  done
  if getent group "$name" >/dev/null 2>&1; then groupdel "$name" 2>/dev/null || true; fi
  ! id -u "$name" >/dev/null 2>&1
}

# remove_orphan_accounts: deletes test accounts whose run folder is gone or has moved on to
# another account (left behind by runs that were killed before stop.sh ran).
remove_orphan_accounts() {
  local name gecos run_dir
  while IFS=: read -r name _ _ _ gecos _ _; do
    case $name in pktest-*) ;; *) continue ;; esac
    case $gecos in "$account_marker "*) ;; *) continue ;; esac
    run_dir=${gecos#"$account_marker "}
    if [ ! -d "$run_dir" ] || [ "$(cat "$run_dir/run/account" 2>/dev/null)" != "$name" ]; then
      remove_account "$name" || echo "could not remove the stale test account $name" >&2
    fi
  done < <(getent passwd)
}
