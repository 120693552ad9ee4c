#!/usr/bin/env bash
# One request for each behaviour of every test server that tests/servers/start.sh runs, read
# from the servers.env file named by PLOVIK_TEST_SERVERS_ENV, or else by the first argument (the
# file of the CTest fixture). Fails loudly when neither is given.
#   smoke_test.sh [SERVERS_ENV]
set -uo pipefail

PLOVIK_TEST_SERVERS_ENV=${PLOVIK_TEST_SERVERS_ENV:-${1:-}}
if [ -z "$PLOVIK_TEST_SERVERS_ENV" ]; then
  echo "FAIL: PLOVIK_TEST_SERVERS_ENV is not set: start the servers with tests/servers/start.sh DIR" \
    "and set it to DIR/servers.env" >&2
  exit 1
fi
if [ ! -r "$PLOVIK_TEST_SERVERS_ENV" ]; then
  echo "FAIL: cannot read $PLOVIK_TEST_SERVERS_ENV" >&2
  exit 1
fi

declare -A server
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  server[${line%%=*}]=${line#*=}
done <"$PLOVIK_TEST_SERVERS_ENV"
for key in HTTP_BASE HTTPS_BASE H2_BASE CA_FILE NGINX_ACCESS_LOG AUTH_USER AUTH_PASSWORD LIMIT_RATE FTP_BASE \
  FTP_USER FTP_PASSWORD SFTP_BASE SFTP_HOME SFTP_USER SFTP_PASSWORD SFTP_KEY_DIR SFTP_ED25519_KEY_DIR \
  SFTP_KNOWN_HOSTS SFTP_EMPTY_KNOWN_HOSTS SFTP_WRONG_KNOWN_HOSTS FAULT_BASE FAULT_LOG FILES_DIR \
  PLOVIK_TEST_DBUS_ADDRESS KEYRING_PASSWORD; do
  if [ -z "${server[$key]:-}" ]; then
    echo "FAIL: $key is missing from $PLOVIK_TEST_SERVERS_ENV" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Requests that change server state, or that are looked up in a log, carry this tag, so that
# runs beside other tests never see each other's requests.
tag=smoke-$$-$RANDOM
files=${server[FILES_DIR]}
http=${server[HTTP_BASE]}
https=${server[HTTPS_BASE]}
h2=${server[H2_BASE]}
fault=${server[FAULT_BASE]}
failures=0

pass() { echo "ok    $1"; }
failed() {
  echo "FAIL  $1: $2"
  failures=$((failures + 1))
}
# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else failed "$1" "expected '$2', got '$3'"; fi
}

sha_of_file() { sha256sum "$1" | cut -d' ' -f1; }
expected_sha() { awk -v name="$1" '$2 == name { print $1 }' "$files/SHA256SUMS"; }

# fetch OUTPUT CURL_ARGS...: prints "EXIT_CODE HTTP_CODE SIZE" of one curl run.
fetch() {
  local output=$1 measured code
  shift
  measured=$(curl -sS -o "$output" -w '%{http_code} %{size_download}' "$@" 2>"$work/curl.err")
  code=$?
  echo "$code $measured"
}
# header NAME CURL_ARGS...: the value of one response header of a HEAD-less GET, CR removed.
header() {
  local name=$1
  shift
  curl -sS -D - -o /dev/null "$@" 2>/dev/null | tr -d '\r' |
    awk -v want="$name" '{ split($0, part, ": ") }
      tolower(part[1]) == tolower(want) { sub(/^[^:]*: /, ""); print }'
}

# expect_file NAME FILE SERVED_NAME: the download equals the generated file.
expect_file() {
  expect "$1" "$(expected_sha "$3")" "$(sha_of_file "$2")"
}

# ---------------------------------------------------------------------------------------------
echo "== nginx"

while read -r _ name; do
  result=$(fetch "$work/$name" "$http/files/$name")
  expect "HTTP GET /files/$name answers 200" "0 200" "${result% *}"
  expect_file "HTTP GET /files/$name matches SHA256SUMS" "$work/$name" "$name"
done <"$files/SHA256SUMS"

result=$(fetch "$work/tls" --cacert "${server[CA_FILE]}" "$https/files/1MiB-plus-7.bin")
expect "HTTPS with the test CA answers 200" "0 200" "${result% *}"
expect_file "HTTPS body matches" "$work/tls" 1MiB-plus-7.bin
result=$(fetch /dev/null --cacert /etc/ssl/certs/ca-certificates.crt "$https/files/100KiB.bin")
expect "HTTPS without the test CA is refused (curl 60)" 60 "${result%% *}"
version=$(curl -sS -o /dev/null -w '%{http_version}' --http2 --cacert "${server[CA_FILE]}" "$https/files/100KiB.bin")
expect "HTTPS_BASE speaks HTTP/1.1 only, even when HTTP/2 is offered" 1.1 "$version"
version=$(curl -sS -o /dev/null -w '%{http_version}' --http2 --cacert "${server[CA_FILE]}" "$h2/files/100KiB.bin")
expect "H2_BASE speaks HTTP/2 through ALPN" 2 "$version"

result=$(fetch "$work/range" -r 100-199 "$http/files/8MiB.bin?$tag")
expect "a range request answers 206 with 100 bytes" "0 206 100" "$result"
tail -c +101 "$files/8MiB.bin" | head -c 100 >"$work/range.expected"
if cmp -s "$work/range" "$work/range.expected"; then pass "the range holds bytes 100 to 199"; else
  failed "the range holds bytes 100 to 199" "the bytes differ"; fi
logged=no
for _ in $(seq 40); do
  if grep -F "\"uri\":\"/files/8MiB.bin?$tag\"" "${server[NGINX_ACCESS_LOG]}" | grep -qF '"range":"bytes=100-199"'; then
    logged=yes
    break
  fi
  sleep 0.05
done
expect "the nginx access log records the Range header" yes "$logged"

start=$(date +%s%N)
result=$(fetch /dev/null -r 0-4194303 "$http/limited/8MiB.bin")
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
expect "/limited/ sends the range" "0 206 4194304" "$result"
# nginx sends the first second's share at once: 4 MiB at 2 MiB/s takes at least a second.
if [ $elapsed_ms -ge 900 ]; then pass "/limited/ is limited ($elapsed_ms ms for 4 MiB)"; else
  failed "/limited/ is limited" "4 MiB took only $elapsed_ms ms"; fi

result=$(fetch /dev/null "$http/auth/100KiB.bin")
expect "/auth/ without credentials answers 401" "0 401" "${result% *}"
result=$(fetch /dev/null -u "${server[AUTH_USER]}:wrong-${server[AUTH_PASSWORD]}" "$http/auth/100KiB.bin")
expect "/auth/ with a wrong password answers 401" "0 401" "${result% *}"
result=$(fetch "$work/auth" -u "${server[AUTH_USER]}:${server[AUTH_PASSWORD]}" "$http/auth/100KiB.bin")
expect "/auth/ with the password answers 200" "0 200" "${result% *}"
expect_file "/auth/ body matches" "$work/auth" 100KiB.bin

expect "/disposition/ names the file" 'attachment; filename="renamed-100KiB.bin"' \
  "$(header Content-Disposition "$http/disposition/100KiB.bin")"
expect "/html/ answers a text/html page" text/html "$(header Content-Type "$http/html/100KiB.bin")"
result=$(fetch /dev/null -r 0-99 "$http/noranges/100KiB.bin")
expect "/noranges/ answers a range request with the whole file" "0 200 102400" "$result"
expect "/noranges/ sends no Accept-Ranges" "" "$(header Accept-Ranges "$http/noranges/100KiB.bin")"
expect "/files/ sends Accept-Ranges" bytes "$(header Accept-Ranges "$http/files/100KiB.bin")"

# ---------------------------------------------------------------------------------------------
echo "== FTP"

result=$(fetch "$work/ftp" -u "${server[FTP_USER]}:${server[FTP_PASSWORD]}" "${server[FTP_BASE]}/1MiB-plus-7.bin")
expect "FTP login and download" 0 "${result%% *}"
expect_file "FTP body matches" "$work/ftp" 1MiB-plus-7.bin
result=$(fetch /dev/null -u "${server[FTP_USER]}:wrong" "${server[FTP_BASE]}/1MiB-plus-7.bin")
expect "FTP refuses a wrong password (curl 67)" 67 "${result%% *}"

# ---------------------------------------------------------------------------------------------
echo "== SFTP"

# The curl command checks host keys against ~/.ssh/known_hosts.
mkdir -p "$work/home/.ssh"
use_known_hosts() { cp "$1" "$work/home/.ssh/known_hosts"; }
sftp_url=${server[SFTP_BASE]}${server[SFTP_HOME]}/100KiB.bin
sftp_fetch() { HOME=$work/home fetch "$@"; }

use_known_hosts "${server[SFTP_KNOWN_HOSTS]}"
result=$(sftp_fetch "$work/sftp" -u "${server[SFTP_USER]}:${server[SFTP_PASSWORD]}" "$sftp_url")
expect "SFTP with the password" 0 "${result%% *}"
expect_file "SFTP body matches" "$work/sftp" 100KiB.bin
rm -f "$work/sftp"
result=$(sftp_fetch "$work/sftp" -u "${server[SFTP_USER]}:" --key "${server[SFTP_KEY_DIR]}/id_rsa" \
  --pubkey "${server[SFTP_KEY_DIR]}/id_rsa.pub" "$sftp_url")
expect "SFTP with the RSA key" 0 "${result%% *}"
expect_file "SFTP body with the RSA key matches" "$work/sftp" 100KiB.bin
rm -f "$work/sftp"
result=$(sftp_fetch "$work/sftp" -u "${server[SFTP_USER]}:" --key "${server[SFTP_ED25519_KEY_DIR]}/id_ed25519" \
  --pubkey "${server[SFTP_ED25519_KEY_DIR]}/id_ed25519.pub" "${server[SFTP_BASE]}/~/100KiB.bin")
expect "SFTP with the ed25519 key, home-relative path" 0 "${result%% *}"
expect_file "SFTP body with the ed25519 key matches" "$work/sftp" 100KiB.bin
result=$(sftp_fetch /dev/null -u "${server[SFTP_USER]}:wrong" "$sftp_url")
expect "SFTP refuses a wrong password (curl 67)" 67 "${result%% *}"
result=$(sftp_fetch /dev/null -u "root:${server[SFTP_PASSWORD]}" "${server[SFTP_BASE]}/etc/hostname")
expect "SFTP refuses root (curl 67)" 67 "${result%% *}"
use_known_hosts "${server[SFTP_WRONG_KNOWN_HOSTS]}"
result=$(sftp_fetch /dev/null -u "${server[SFTP_USER]}:${server[SFTP_PASSWORD]}" "$sftp_url")
expect "SFTP refuses a wrong host key (curl 60)" 60 "${result%% *}"
use_known_hosts "${server[SFTP_EMPTY_KNOWN_HOSTS]}"
result=$(sftp_fetch /dev/null -u "${server[SFTP_USER]}:${server[SFTP_PASSWORD]}" "$sftp_url")
expect "SFTP refuses an unknown host key (curl 60)" 60 "${result%% *}"

# ---------------------------------------------------------------------------------------------
echo "== fault server"

result=$(fetch "$work/fault-range" -r 10-19 "$fault/files/100KiB.bin?$tag")
expect "plain file with a range" "0 206 10" "$result"
tail -c +11 "$files/100KiB.bin" | head -c 10 >"$work/fault-range.expected"
if cmp -s "$work/fault-range" "$work/fault-range.expected"; then pass "the range holds bytes 10 to 19"; else
  failed "the range holds bytes 10 to 19" "the bytes differ"; fi
logged=$(/usr/bin/python3 - "${server[FAULT_LOG]}" "/files/100KiB.bin?$tag" <<'PY'
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
print(" ".join("%s %s" % (r["method"], r["range"]) for r in records if r["path"] == sys.argv[2]))
PY
)
expect "the request log records method and Range" "GET bytes=10-19" "$logged"

result=$(fetch /dev/null "$fault/drop/1000/100KiB.bin")
expect "/drop/ closes after 1000 bytes (curl 18)" "18 200 1000" "$result"
once="$fault/drop-once/1000/100KiB.bin?$tag"
expect "/drop-once/ drops the first request" "18 200 1000" "$(fetch /dev/null "$once")"
expect "/drop-once/ answers the second request" "0 200 102400" "$(fetch /dev/null "$once")"
curl -sS -o /dev/null "$fault/reset/drop-once/1000/100KiB.bin?$tag"
expect "/reset/PATH makes /drop-once/ drop again" "18 200 1000" "$(fetch /dev/null "$once")"

result=$(fetch /dev/null -m 1.5 "$fault/stall/1000/100KiB.bin")
expect "/stall/ sends 1000 bytes and stalls (curl 28)" "28 200 1000" "$result"

for code in 401 404 416 500; do
  expect "/status/$code/ answers a range request with $code" "0 $code" \
    "$(fetch /dev/null -r 0-9 "$fault/status/$code/100KiB.bin" | cut -d' ' -f1,2)"
  expect "/status/$code/ answers a plain request with 200" "0 200 102400" \
    "$(fetch /dev/null "$fault/status/$code/100KiB.bin")"
done

first=$(header Content-Length -I "$fault/changing-size/100KiB.bin?$tag")
second=$(header Content-Length -I "$fault/changing-size/100KiB.bin?$tag")
expect "/changing-size/ announces another size each time" "102400 102401" "$first $second"

expect "/no-length/ sends no Content-Length" "" "$(header Content-Length "$fault/no-length/100KiB.bin")"
result=$(fetch "$work/no-length" "$fault/no-length/100KiB.bin")
expect "/no-length/ sends the body until close" "0 200 102400" "$result"
expect_file "/no-length/ body matches" "$work/no-length" 100KiB.bin

expect "/flaky/100/ drops the response" 18 "$(fetch /dev/null "$fault/flaky/100/1MiB-plus-7.bin" | cut -d' ' -f1)"
expect "/flaky/0/ never drops" "0 200 1048583" "$(fetch /dev/null "$fault/flaky/0/1MiB-plus-7.bin")"

result=$(fetch "$work/redirect" -L "$fault/redirect/100KiB.bin")
expect "/redirect/ leads to the file" "0 200 102400" "$result"
expect "/redirect-loop never ends (curl 47)" 47 "$(fetch /dev/null -L "$fault/redirect-loop" | cut -d' ' -f1)"
expect "/redirect-file points at a local file" "file:///etc/passwd" "$(header Location "$fault/redirect-file")"

header Content-Disposition "$fault/disposition/..%2F..%2Fevil%01%09name.txt/100KiB.bin" >"$work/disposition"
printf 'attachment; filename="../../evil\001\tname.txt"\n' >"$work/disposition.expected"
if cmp -s "$work/disposition" "$work/disposition.expected"; then pass "/disposition/NAME/ sends the name raw"; else
  failed "/disposition/NAME/ sends the name raw" "got $(od -c "$work/disposition" | head -3)"; fi
expect "/disposition-raw/VALUE/ sends the whole value" "attachment; filename*=UTF-8''%C3%A9t%C3%A9.bin" \
  "$(header Content-Disposition "$fault/disposition-raw/attachment%3B%20filename*%3DUTF-8''%25C3%25A9t%25C3%25A9.bin/100KiB.bin")"

expect "/huge-length/ announces 5 GB" 5000000000 "$(header Content-Length -I "$fault/huge-length/100KiB.bin")"
expect "/huge-length/ sends the short file, then closes (curl 18)" "18 200 102400" \
  "$(fetch /dev/null "$fault/huge-length/100KiB.bin")"

result=$(fetch /dev/null -m 1 "$fault/endless")
read -r code status size <<<"$result"
if [ "$code $status" = "28 200" ] && [ "$size" -gt 0 ]; then pass "/endless keeps sending ($size bytes in 1 s)"; else
  failed "/endless keeps sending" "got '$result'"; fi
expect "/endless is chunked" chunked "$(header Transfer-Encoding -I "$fault/endless")"

# ---------------------------------------------------------------------------------------------
echo "== keyring"

export DBUS_SESSION_BUS_ADDRESS=${server[PLOVIK_TEST_DBUS_ADDRESS]}
secret=$(openssl rand -hex 12)
printf %s "$secret" | secret-tool store --label="plovik smoke $tag" service "plovik-$tag" account smoke 2>"$work/secret.err"
expect "secret-tool stores a secret" 0 "$?"
expect "secret-tool looks it up" "$secret" "$(secret-tool lookup service "plovik-$tag" account smoke 2>&1)"
found=$(secret-tool search service "plovik-$tag" 2>&1 | grep -c "^attribute.account = smoke$")
expect "secret-tool finds it by service" 1 "$found"
secret-tool clear service "plovik-$tag" account smoke
expect "secret-tool clears it" "" "$(secret-tool lookup service "plovik-$tag" account smoke 2>/dev/null)"

echo
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
