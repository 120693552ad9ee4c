#!/usr/bin/env bash
# Starts the real servers of the tests under DIR, on 127.0.0.1 and on free ports, waits until
# each one answers and writes DIR/servers.env (KEY=VALUE lines, mode 600) for the tests.
#   bash tests/servers/start.sh DIR      (stop them again with tests/servers/stop.sh DIR)
# README.md beside this script lists the servers, the files they serve and every key.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=servers_lib.sh
source "$here/servers_lib.sh"

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
case $dir in
  *[:,\ ]*)
    echo "start.sh: the folder $dir must not contain ':', ',' or spaces" >&2
    exit 2
    ;;
esac

python=/usr/bin/python3
limit_rate=2m
limit_rate_bytes=$((2 * 1024 * 1024))
quarter_rate=512k
started_at=$SECONDS
umask 022

finished=no
cleanup_on_failure() {
  if [ "$finished" != yes ]; then
    bash "$here/stop.sh" "$dir" >/dev/null 2>&1 || true
  fi
}
trap cleanup_on_failure EXIT
trap "exit 130" INT TERM

# fail SERVER REASON: says which server did not come up and why, and stops the others.
fail() {
  echo "start.sh: $1 did not start: $2" >&2
  exit 1
}

# log_tail FILE: the end of a server's log, for failure messages.
log_tail() {
  [ -s "$1" ] && printf '\n--- %s ---\n%s' "$1" "$(tail -n 15 "$1")"
  return 0
}

require() { # require SERVER BINARY...
  local server=$1 binary
  shift
  for binary in "$@"; do
    command -v "$binary" >/dev/null 2>&1 || fail "$server" "missing binary $binary (run scripts/setup.sh)"
  done
}

secret() { openssl rand -hex 16; }

# free_ports COUNT: that many distinct ports that nobody listens on right now.
free_ports() {
  "$python" - "$1" <<'PY'
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))
PY
}

# wait_for_port SERVER PORT PID LOG: 0 once the port accepts connections, 1 when the process
# ended (its log tells why), 2 after ten seconds.
wait_for_port() {
  local i
  for ((i = 0; i < 200; i++)); do
    if ! proc_start_time "$3" >/dev/null; then return 1; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 2
}

# wait_for_file SERVER FILE PID LOG: waits until a server wrote FILE (its port).
wait_for_file() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$2" ] && return 0
    proc_start_time "$3" >/dev/null || fail "$1" "it exited at once$(log_tail "$4")"
    sleep 0.05
  done
  fail "$1" "it wrote no $2 within ten seconds$(log_tail "$4")"
}

# launch NAME LOG COMMAND...: runs a server in a session of its own and records its id.
launch() {
  local name=$1 log=$2
  shift 2
  setsid "$@" </dev/null >>"$log" 2>&1 &
  launched=$!
  record_pid "$dir" "$name" "$launched"
}

fill_template() { # fill_template TEMPLATE OUTPUT NAME=VALUE...
  local template=$1 output=$2 pair script=()
  shift 2
  for pair in "$@"; do script+=(-e "s|@${pair%%=*}@|${pair#*=}|g"); done
  sed "${script[@]}" "$template" >"$output"
}

# ---------------------------------------------------------------------------------------------
# A clean folder: whatever an earlier run left there is stopped and removed first.

require "the servers" openssl head sha256sum setsid ps
[ "$(id -u)" -eq 0 ] || fail "the servers" "start.sh needs root (it adds a test account and runs sshd)"
[ -x "$python" ] || fail "the servers" "missing binary $python"
if [ -f "$dir/run/pids" ] || [ -f "$dir/run/account" ]; then
  bash "$here/stop.sh" "$dir" || fail "the servers" "the run left in $dir could not be stopped"
fi
remove_orphan_accounts
rm -rf "$dir/run" "$dir/logs" "$dir/files" "$dir/tls" "$dir/nginx" "$dir/www" "$dir/ssh" \
  "$dir/ssh-keys" "$dir/ssh-keys-ed25519" "$dir/sftp-home" "$dir/keyring" "$dir/dbus" \
  "$dir/known_hosts" "$dir/known_hosts.empty" "$dir/known_hosts.wrong" "$dir/servers.env"
mkdir -p "$dir/run" "$dir/logs" "$dir/files" "$dir/tls" "$dir/nginx/temp" "$dir/www" "$dir/ssh" \
  "$dir/ssh-keys" "$dir/ssh-keys-ed25519" "$dir/dbus"
# The nginx workers and the test account only pass through the folder; what they may read
# inside it is world-readable, the secrets are not.
chmod 711 "$dir"

auth_user=plovik
auth_password=$(secret)
ftp_user=plovik
ftp_password=$(secret)
sftp_user=pktest-$(openssl rand -hex 4)
sftp_password=$(secret)
keyring_password=$(secret)

# ---------------------------------------------------------------------------------------------
# The generated files, the same everywhere.

files=$dir/files
generate() { head -c "$2" /dev/urandom >"$files/$1"; }
generate empty.bin 0
generate 100KiB.bin $((100 * 1024))
generate 1MiB-plus-7.bin $((1024 * 1024 + 7))
generate 8MiB.bin $((8 * 1024 * 1024))
generate 64MiB.bin $((64 * 1024 * 1024))
(cd "$files" && sha256sum -- *.bin >SHA256SUMS)

cat >"$dir/www/page.html" <<HTML
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Plovik test page</title></head>
<body><h1>Plovik test page</h1>
<p><a href="/files/100KiB.bin">100KiB.bin</a></p>
</body></html>
HTML

# The embedded browser's pages: links to a file, to what the browser would show itself (text,
# an image, an HTML page sent as an attachment), to a new window, and to files behind the
# cookie that nginx sets with the index page (/guarded/ refuses requests without it; /browseronly/
# also drops those without the Sec-Fetch-Mode header that only a browser sends).
mkdir -p "$dir/www/browser"
cat >"$dir/www/browser/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Plovik browser page</title></head>
<body><h1>Plovik browser page</h1>
<ul>
<li><a id="file" href="/files/1MiB-plus-7.bin">1MiB-plus-7.bin</a></li>
<li><a id="text" href="/browser/note.txt">note.txt</a></li>
<li><a id="image" href="/browser/pixel.png">pixel.png</a></li>
<li><a id="attached" href="/browser/attached/next.html">next.html as an attachment</a></li>
<li><a id="blank" href="/browser/next.html" target="_blank">next page in a new window</a></li>
<li><a id="guarded" href="/guarded/1MiB-plus-7.bin">1MiB-plus-7.bin behind the cookie</a></li>
<li><a id="browseronly" href="/browseronly/100KiB.bin">100KiB.bin for the browser only</a></li>
</ul>
</body></html>
HTML
cat >"$dir/www/browser/next.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Plovik next page</title></head>
<body><p>The next page.</p></body></html>
HTML
# remember.html sets a cookie that outlives the session (for /remembered/) and a session cookie
# (for /guarded/); kept.html sets none and links to both, for a program started again.
for page in remember kept; do
  cat >"$dir/www/browser/$page.html" <<HTML
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Plovik $page page</title></head>
<body><ul>
<li><a id="remembered" href="/remembered/1MiB-plus-7.bin">1MiB-plus-7.bin behind the lasting cookie</a></li>
<li><a id="guarded" href="/guarded/1MiB-plus-7.bin">1MiB-plus-7.bin behind the session cookie</a></li>
</ul></body></html>
HTML
done
printf 'A plain text file for the browser.\n' >"$dir/www/browser/note.txt"
base64 -d >"$dir/www/browser/pixel.png" <<<'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
chmod -R a+rX "$dir/www"

# ---------------------------------------------------------------------------------------------
# 1. nginx over HTTP, HTTPS (HTTP/1.1) and HTTPS with HTTP/2.

require nginx nginx
nginx_bin=$(command -v nginx)
(
  cd "$dir/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=Plovik Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout server.key -out server.csr 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile server.ext -out server.pem 2>/dev/null
  chmod 600 ca.key server.key
) || fail nginx "openssl could not make the certificates"
printf '%s:%s\n' "$auth_user" "$(openssl passwd -apr1 -stdin <<<"$auth_password")" >"$dir/nginx/htpasswd"
chmod 644 "$dir/nginx/htpasswd"

for attempt in 1 2 3; do
  read -r http_port https_port h2_port <<<"$(free_ports 3)"
  fill_template "$here/nginx.conf.in" "$dir/nginx/nginx.conf" DIR="$dir" FILES="$files" \
    HTTP_PORT="$http_port" HTTPS_PORT="$https_port" H2_PORT="$h2_port" LIMIT_RATE="$limit_rate" \
    QUARTER_RATE="$quarter_rate"
  if ! output=$("$nginx_bin" -t -q -e "$dir/logs/nginx-error.log" -p "$dir/nginx/" -c nginx.conf 2>&1); then
    fail nginx "configuration error: $output$(log_tail "$dir/logs/nginx-error.log")"
  fi
  launch nginx "$dir/logs/nginx.out" "$nginx_bin" -e "$dir/logs/nginx-error.log" -p "$dir/nginx/" -c nginx.conf
  nginx_pid=$launched
  status=0
  wait_for_port nginx "$http_port" "$nginx_pid" || status=$?
  if [ $status -eq 0 ]; then wait_for_port nginx "$https_port" "$nginx_pid" || status=$?; fi
  if [ $status -eq 0 ]; then wait_for_port nginx "$h2_port" "$nginx_pid" || status=$?; fi
  [ $status -eq 0 ] && break
  if [ $status -eq 1 ] && grep -q "Address already in use" "$dir/logs/nginx-error.log" && [ $attempt -lt 3 ]; then
    continue # another program took a port between the probe and the start
  fi
  [ $status -eq 1 ] && fail nginx "it exited$(log_tail "$dir/logs/nginx-error.log")"
  fail nginx "ports $http_port, $https_port and $h2_port did not answer within ten seconds$(log_tail "$dir/logs/nginx-error.log")"
done

# ---------------------------------------------------------------------------------------------
# 2. FTP.

"$python" -c "import pyftpdlib" 2>/dev/null || fail FTP "$python cannot import pyftpdlib (package python3-pyftpdlib)"
setsid "$python" "$here/ftp_server.py" --root "$files" --user "$ftp_user" --port-file "$dir/run/ftp.port" \
  --log "$dir/logs/ftp.log" <<<"$ftp_password" >>"$dir/logs/ftp.out" 2>&1 &
ftp_pid=$!
record_pid "$dir" ftp "$ftp_pid"
wait_for_file FTP "$dir/run/ftp.port" "$ftp_pid" "$dir/logs/ftp.out"
ftp_port=$(cat "$dir/run/ftp.port")
wait_for_port FTP "$ftp_port" "$ftp_pid" || fail FTP "port $ftp_port does not answer$(log_tail "$dir/logs/ftp.out")"

# ---------------------------------------------------------------------------------------------
# 4. The fault-injecting HTTP server.

launch fault "$dir/logs/fault-server.out" "$python" "$here/fault_server.py" --files "$files" \
  --log "$dir/logs/fault-requests.jsonl" --port-file "$dir/run/fault.port"
fault_pid=$launched
wait_for_file "the fault server" "$dir/run/fault.port" "$fault_pid" "$dir/logs/fault-server.out"
fault_port=$(cat "$dir/run/fault.port")
wait_for_port fault "$fault_port" "$fault_pid" ||
  fail "the fault server" "port $fault_port does not answer$(log_tail "$dir/logs/fault-server.out")"

# ---------------------------------------------------------------------------------------------
# 3. sshd for SFTP, with a test account of its own.

sshd_bin=/usr/sbin/sshd
[ -x "$sshd_bin" ] || fail sshd "missing binary $sshd_bin (package openssh-server)"
require sshd ssh-keygen useradd userdel chpasswd runuser
ssh-keygen -q -t ed25519 -N '' -C plovik-test-host -f "$dir/ssh/host_ed25519_key"
ssh-keygen -q -t ed25519 -N '' -C plovik-test-other-host -f "$dir/ssh/other_host_ed25519_key"
ssh-keygen -q -t rsa -b 2048 -N '' -C plovik-test-rsa -f "$dir/ssh-keys/id_rsa"
ssh-keygen -q -t ed25519 -N '' -C plovik-test-ed25519 -f "$dir/ssh-keys-ed25519/id_ed25519"
cat "$dir/ssh-keys/id_rsa.pub" "$dir/ssh-keys-ed25519/id_ed25519.pub" >"$dir/ssh/authorized_keys"

# The name is recorded before the account exists, so that no other run takes it for an orphan.
echo "$sftp_user" >"$dir/run/account"
sftp_home=$dir/sftp-home
for ((i = 0; i < 50; i++)); do
  # useradd fails while another process holds the account files' lock.
  useradd_output=$(useradd --no-create-home --home-dir "$sftp_home" --shell /usr/sbin/nologin \
    --comment "$account_marker $dir" --user-group "$sftp_user" 2>&1) && break
  sleep 0.1
done
id -u "$sftp_user" >/dev/null 2>&1 || fail sshd "useradd could not make the test account: $useradd_output"
for ((i = 0; i < 50; i++)); do
  printf '%s:%s\n' "$sftp_user" "$sftp_password" | chpasswd 2>/dev/null && break
  sleep 0.1
done
[ $i -lt 50 ] || fail sshd "chpasswd could not set the test account's password"
mkdir -p "$sftp_home"
cp -l "$files"/* "$sftp_home"/ 2>/dev/null || cp "$files"/* "$sftp_home"/
chown "$sftp_user:" "$sftp_home"
for reader in "$sftp_user" nobody; do
  runuser -u "$reader" -- test -r "$sftp_home/100KiB.bin" -a -r "$files/100KiB.bin" ||
    fail sshd "the account $reader cannot read files in $dir: every folder above it must be searchable by others"
done

mkdir -p /run/sshd && chmod 755 /run/sshd
for attempt in 1 2 3; do
  read -r sftp_port <<<"$(free_ports 1)"
  fill_template "$here/sshd_config.in" "$dir/ssh/sshd_config" DIR="$dir" PORT="$sftp_port" ACCOUNT="$sftp_user"
  if ! output=$("$sshd_bin" -t -f "$dir/ssh/sshd_config" 2>&1); then
    fail sshd "configuration error: $output"
  fi
  : >"$dir/logs/sshd.log"
  launch sshd "$dir/logs/sshd.log" "$sshd_bin" -D -e -f "$dir/ssh/sshd_config"
  sshd_pid=$launched
  status=0
  wait_for_port sshd "$sftp_port" "$sshd_pid" || status=$?
  [ $status -eq 0 ] && break
  if [ $status -eq 1 ] && grep -q "Address already in use" "$dir/logs/sshd.log" && [ $attempt -lt 3 ]; then
    continue
  fi
  [ $status -eq 1 ] && fail sshd "it exited$(log_tail "$dir/logs/sshd.log")"
  fail sshd "port $sftp_port did not answer within ten seconds$(log_tail "$dir/logs/sshd.log")"
done
known_host() { echo "[127.0.0.1]:$sftp_port $(cut -d' ' -f1,2 "$1")"; }
known_host "$dir/ssh/host_ed25519_key.pub" >"$dir/known_hosts"
known_host "$dir/ssh/other_host_ed25519_key.pub" >"$dir/known_hosts.wrong"
: >"$dir/known_hosts.empty"

# ---------------------------------------------------------------------------------------------
# 5. A private session bus with the keyring's secrets component, unlocked.

require keyring dbus-daemon dbus-send gnome-keyring-daemon secret-tool
keyring=$dir/keyring
mkdir -p "$keyring/home" "$keyring/data" "$keyring/config" "$keyring/cache" "$keyring/runtime"
chmod 700 "$keyring" "$keyring/runtime"
fill_template "$here/dbus-session.conf.in" "$dir/dbus/session.conf" DIR="$dir"
setsid dbus-daemon --config-file="$dir/dbus/session.conf" --nofork --print-address=3 \
  3>"$dir/run/dbus.address" </dev/null >>"$dir/logs/dbus.log" 2>&1 &
dbus_pid=$!
record_pid "$dir" dbus "$dbus_pid"
wait_for_file "the session bus" "$dir/run/dbus.address" "$dbus_pid" "$dir/logs/dbus.log"
bus=$(head -n 1 "$dir/run/dbus.address")

printf %s "$keyring_password" | env -i PATH=/usr/bin:/bin HOME="$keyring/home" \
  XDG_DATA_HOME="$keyring/data" XDG_CONFIG_HOME="$keyring/config" XDG_CACHE_HOME="$keyring/cache" \
  XDG_RUNTIME_DIR="$keyring/runtime" DBUS_SESSION_BUS_ADDRESS="$bus" \
  setsid gnome-keyring-daemon --foreground --unlock --components=secrets >>"$dir/logs/keyring.log" 2>&1 &
keyring_pid=$!
record_pid "$dir" keyring "$keyring_pid"
owned=no
for ((i = 0; i < 200; i++)); do
  if dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    owned=yes
    break
  fi
  proc_start_time "$keyring_pid" >/dev/null || fail keyring "gnome-keyring-daemon exited$(log_tail "$dir/logs/keyring.log")"
  sleep 0.05
done
[ $owned = yes ] || fail keyring "org.freedesktop.secrets did not appear on the bus$(log_tail "$dir/logs/keyring.log")"
probe=$(openssl rand -hex 8)
printf %s "$probe" | DBUS_SESSION_BUS_ADDRESS=$bus secret-tool store --label="plovik start probe" \
  plovik-start-probe "$probe" 2>>"$dir/logs/keyring.log" || fail keyring "secret-tool could not store a secret$(log_tail "$dir/logs/keyring.log")"
[ "$(DBUS_SESSION_BUS_ADDRESS=$bus secret-tool lookup plovik-start-probe "$probe")" = "$probe" ] ||
  fail keyring "secret-tool did not find the secret it stored"
DBUS_SESSION_BUS_ADDRESS=$bus secret-tool clear plovik-start-probe "$probe"

# ---------------------------------------------------------------------------------------------
# What the tests read.

(
  umask 077
  cat >"$dir/servers.env.partial" <<ENV
# Written by tests/servers/start.sh; README.md beside it explains every key.
SERVERS_DIR=$dir
FILES_DIR=$files
HTTP_BASE=http://127.0.0.1:$http_port
HTTPS_BASE=https://localhost:$https_port
H2_BASE=https://localhost:$h2_port
CA_FILE=$dir/tls/ca.pem
NGINX_ACCESS_LOG=$dir/logs/nginx-access.log
AUTH_USER=$auth_user
AUTH_PASSWORD=$auth_password
LIMIT_RATE=$limit_rate_bytes
FTP_BASE=ftp://127.0.0.1:$ftp_port
FTP_USER=$ftp_user
FTP_PASSWORD=$ftp_password
SFTP_BASE=sftp://127.0.0.1:$sftp_port
SFTP_HOME=$sftp_home
SFTP_USER=$sftp_user
SFTP_PASSWORD=$sftp_password
SFTP_KEY_DIR=$dir/ssh-keys
SFTP_ED25519_KEY_DIR=$dir/ssh-keys-ed25519
SFTP_KNOWN_HOSTS=$dir/known_hosts
SFTP_EMPTY_KNOWN_HOSTS=$dir/known_hosts.empty
SFTP_WRONG_KNOWN_HOSTS=$dir/known_hosts.wrong
FAULT_BASE=http://127.0.0.1:$fault_port
FAULT_LOG=$dir/logs/fault-requests.jsonl
PLOVIK_TEST_DBUS_ADDRESS=$bus
KEYRING_PASSWORD=$keyring_password
ENV
)
mv "$dir/servers.env.partial" "$dir/servers.env"
finished=yes
echo "test servers ready in $((SECONDS - started_at)) s: $dir/servers.env"
