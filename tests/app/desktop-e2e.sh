#!/usr/bin/env bash
# End to end on a real display: starts plovik under Xvfb in a private session bus with a home of
# its own, then hands it addresses the ways other programs do (a second `plovik URL`, a
# "plovik://add/..." call, AddText on the session bus) and checks that each download lands in the
# download folder with the right SHA-256 (one over TLS, its authority named by SSL_CERT_DIR).
# Also: unknown schemes are refused with the alert, with and without a running instance;
# xdg-mime names our desktop entry; debug mode writes its log; the version check offers a newer
# build from a local server; a bundle left by an interrupted plovik-cli run (PLOVIK_CLI), opened
# as a document, joins the queue. Screenshots go to build/screens/.
#
#   desktop-e2e.sh PLOVIK_BINARY DESKTOP_ENTRY SCREENS_DIR [--quick]
# --quick (the installed-package test) only forwards one address. Needs PLOVIK_TEST_SERVERS_ENV.
set -euo pipefail

if [ "${PLOVIK_E2E_INNER:-}" != 1 ]; then
  if [ -z "${PLOVIK_TEST_SERVERS_ENV:-}" ]; then
    echo "skipped: PLOVIK_TEST_SERVERS_ENV is not set (start tests/servers/start.sh first)"
    exit 77
  fi
  home=$(mktemp -d /tmp/plovik-e2e.XXXXXX)
  trap 'rm -rf "$home"' EXIT
  export PLOVIK_E2E_INNER=1 PLOVIK_E2E_HOME=$home
  unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
  # Set before the bus starts, so that services it starts on demand live in this home too.
  mkdir -p "$home/config/plovik" "$home/data/applications" "$home/state" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state
  export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime PLOVIK_CONFIG_DIR=$home/config/plovik
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- bash "$0" "$@"
  exit $?
fi

plovik=$(realpath "$1") desktop_entry=$(realpath "$2") screens=$(realpath -m "$3") quick=${4:-}
home=$PLOVIK_E2E_HOME
set -a; . "$PLOVIK_TEST_SERVERS_ENV"; set +a
LIMITED_BASE=$HTTP_BASE/limited
mkdir -p "$home/dl" "$home/web" "$screens"
cp "$desktop_entry" "$home/data/applications/plovik.desktop"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$home"/state/plovik/Logs/*.log "$home"/race-?.log; do [ -f "$f" ] && tail -40 "$f" >&2; done; exit 1; }
wait_for() { # wait_for SECONDS DESCRIPTION COMMAND...
  local seconds=$1 what=$2; shift 2
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}
debug_log() { cat "$home"/state/plovik/Logs/*.log 2>/dev/null; }
# grep reads to the end: with -q it would stop at the first match, and a log longer than the
# pipe's buffer would fail the pipeline on cat's broken pipe.
log_has() { debug_log | grep -F -- "$1" >/dev/null; }
count_in_log() { debug_log | grep -cF -- "$1" || true; }

# The version-check endpoint: a newer build than ours.
echo '{"build": 999999, "info": "A faster build.", "url": "http://127.0.0.1:1/get"}' >"$home/web/version.json"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$home/web" >"$home/web.log" 2>&1 &
pids+=($!)
wait_for 10 "version server did not start" grep -q 'port' "$home/web.log"
web_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$home/web.log" | head -1)

cat >"$home/config/plovik/plovik.conf" <<CONF
[General]
SkipAddSheetForNewDownloads=true
AutoStartAfterAdd=true
DefaultConcurrency=3
DefaultDirectory=$home/dl
DebugModeEnabled=true
VersionCheckURL=http://127.0.0.1:$web_port/version.json
CONF

expect_file() { # expect_file NAME: the download finished with the served bytes
  local name=$1 want
  want=$(awk -v n="$name" '$2 == n || $2 == "*"n {print $1}' "$FILES_DIR/SHA256SUMS")
  wait_for 60 "$name was not downloaded" test -f "$home/dl/$name"
  [ "$(sha256sum "$home/dl/$name" | cut -d' ' -f1)" = "$want" ] || fail "$name has the wrong SHA-256"
  echo "ok: $name downloaded with its SHA-256"
}
second_instance() { # runs a second plovik and checks it hands over and ends at once with 0
  local started=$SECONDS
  timeout 20 "$plovik" "$@" || fail "plovik $* exited with $?"
  [ $((SECONDS - started)) -le 10 ] || fail "plovik $* took $((SECONDS - started)) s"
}

# The test servers' authority, trusted through the folder SSL_CERT_DIR names, as curl users do
# (CURL_CA_BUNDLE, which would win over it, is left out).
mkdir -p "$home/certs"
cp "$CA_FILE" "$home/certs/test-ca.pem"
openssl rehash "$home/certs" >/dev/null 2>&1 || fail "openssl rehash failed"
env -u CURL_CA_BUNDLE -u SSL_CERT_FILE SSL_CERT_DIR="$home/certs" "$plovik" >"$home/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for 20 "the first instance did not open its socket" test -S "$home/runtime/plovik-instance"
wait_for 20 "the session bus service did not appear" \
  sh -c 'gdbus introspect --session --dest com.orrinlab.Plovik --object-path /com/orrinlab/Plovik | grep -q AddText'
# Checked before the downloads: their debug lines may roll the start-up lines out of the log.
wait_for 20 "debug mode did not start" log_has "Debug mode is enabled. Opening Logging Window."
wait_for 20 "the version check offered nothing" log_has "Build 999999 is available"
echo "ok: debug log written, version check offered build 999999"

second_instance "$HTTP_BASE/files/100KiB.bin"
expect_file 100KiB.bin
if [ "$quick" = --quick ]; then
  kill -0 "$first" || fail "the first instance ended"
  echo "== installed plovik took an address from a second plovik"
  exit 0
fi

payload=$(printf '{"urls":[{"href":"%s/files/1MiB-plus-7.bin"}]}' "$HTTP_BASE" | python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.stdin.read(), safe=""))')
second_instance "plovik://add/$payload"
expect_file 1MiB-plus-7.bin

gdbus call --session --dest com.orrinlab.Plovik --object-path /com/orrinlab/Plovik \
  --method com.orrinlab.Plovik.AddText "$HTTP_BASE/files/8MiB.bin" >/dev/null
expect_file 8MiB.bin

second_instance "$HTTPS_BASE/files/empty.bin"
expect_file empty.bin

# A bundle left by an interrupted terminal run, opened as a document, joins the window's queue
# (opened bundles wait for Start; the terminal front end runs that saved queue to its end below).
if [ -n "${PLOVIK_CLI:-}" ]; then
  mkdir -p "$home/interrupted"
  (cd "$home/interrupted" && exec "$PLOVIK_CLI" get --quiet "$LIMITED_BASE/64MiB.bin") >"$home/cli.log" 2>&1 &
  cli=$!
  wait_for 20 "the terminal run left no bundle" test -f "$home/interrupted/64MiB.bin.pkdownload/progress"
  sleep 1
  kill -INT "$cli"
  wait "$cli" 2>/dev/null || true
  [ -d "$home/interrupted/64MiB.bin.pkdownload" ] || fail "the interrupted run removed its bundle"
  (cd "$home/interrupted" && second_instance 64MiB.bin.pkdownload)
fi

unknown="Unknown protocol. This version of plovik might be out of date."
second_instance gopher://x
second_instance SFTP://x
wait_for 10 "unknown schemes were not refused twice" sh -c "[ \$(cat '$home'/state/plovik/Logs/*.log | grep -cF '$unknown') -ge 2 ]"
echo "ok: gopher:// and SFTP:// refused by the running instance"

[ "$(xdg-mime query default x-scheme-handler/plovik)" = plovik.desktop ] || fail "xdg-mime does not name plovik.desktop"
echo "ok: xdg-mime names plovik.desktop for plovik://"

sleep 1
import -window root "$screens/desktop-e2e-running.png" 2>/dev/null || true

kill "$first"
wait "$first" 2>/dev/null || true
pids=("${pids[@]/$first}")

if [ -n "${PLOVIK_CLI:-}" ]; then
  timeout 120 "$PLOVIK_CLI" queue >"$home/cli-queue.log" 2>&1 || fail "plovik-cli queue: $(tail -3 "$home/cli-queue.log")"
  want=$(awk '$2 == "64MiB.bin" || $2 == "*64MiB.bin" {print $1}' "$FILES_DIR/SHA256SUMS")
  [ -f "$home/interrupted/64MiB.bin" ] || fail "the opened bundle was not in the saved queue"
  [ "$(sha256sum "$home/interrupted/64MiB.bin" | cut -d' ' -f1)" = "$want" ] || fail "the resumed file has the wrong SHA-256"
  echo "ok: a bundle opened as a document joined the queue and finished with its SHA-256"
fi

# No instance running: the refused address starts the program, which shows the alert itself.
rm -f "$home"/state/plovik/Logs/*.log
"$plovik" gopher://x >"$home/alone.log" 2>&1 &
alone=$!
pids+=($alone)
wait_for 20 "gopher:// was not refused without a running instance" log_has "$unknown"
sleep 1
import -window root "$screens/desktop-e2e-unknown-protocol.png" 2>/dev/null || true
echo "ok: gopher:// refused with no instance running"
kill "$alone"
wait "$alone" 2>/dev/null || true
pids=("${pids[@]/$alone}")

# Two started at once: one becomes the instance, the other hands its address to it and ends.
rm -f "$home"/dl/*
"$plovik" "$HTTP_BASE/files/100KiB.bin" >"$home/race-a.log" 2>&1 &
a=$!
"$plovik" "$HTTP_BASE/files/1MiB-plus-7.bin" >"$home/race-b.log" 2>&1 &
b=$!
pids+=($a $b)
expect_file 100KiB.bin
expect_file 1MiB-plus-7.bin
# The one that handed over ends once the instance has taken its address, but on a busy machine its
# exit may come after both downloads have finished: counted before it, both would still run.
one_ended() { ! kill -0 "$a" 2>/dev/null || ! kill -0 "$b" 2>/dev/null; }
wait_for 30 "neither of two started at once ended" one_ended
running=0
for pid in $a $b; do
  if kill -0 "$pid" 2>/dev/null; then
    running=$((running + 1))
  else
    wait "$pid" || fail "the plovik that handed over exited with $?"
  fi
done
[ "$running" = 1 ] || fail "$running instances run after two were started at once"
echo "ok: of two started at once, one runs and has both downloads"
echo "== desktop end to end passed"
