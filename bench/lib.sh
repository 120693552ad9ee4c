# shellcheck shell=bash disable=SC2034,SC2154 # globals shared with run.sh
# Helpers of bench/run.sh (sourced, not run). They use the globals run.sh sets: work, nginx_pid,
# running_pid, run_timeout.

say() { printf '%s\n' "$*"; }
warn() { printf 'bench: %s\n' "$*" >&2; }
die() {
  warn "$*"
  exit 1
}

# parse_size TEXT: bytes of "1G", "64M", "512K", "64MiB" or a plain number (powers of 1024).
parse_size() {
  local text=${1%iB}
  text=${text%B}
  numfmt --from=iec "$text" 2>/dev/null || return 1
}

# size_label BYTES: the short name a generated file carries ("64M", "1G", "1000000").
size_label() {
  local bytes=$1 unit
  for unit in G M K; do
    local scale
    case $unit in G) scale=$((1 << 30)) ;; M) scale=$((1 << 20)) ;; K) scale=1024 ;; esac
    if [ "$bytes" -ge "$scale" ] && [ $((bytes % scale)) -eq 0 ]; then
      echo "$((bytes / scale))$unit"
      return
    fi
  done
  echo "$bytes"
}

# generate_file PATH BYTES SEED: BYTES of AES-CTR keystream, the same for the same seed. Fast
# enough for gigabytes, and every block differs, so a block written at the wrong offset changes
# the checksum.
generate_file() {
  local path=$1 bytes=$2 seed=$3
  { openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:$seed" -in /dev/zero 2>/dev/null || true; } |
    head -c "$bytes" >"$path"
  [ "$(stat -c %s "$path")" -eq "$bytes" ] || die "could not generate $path"
}

sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

# free_port: a port on 127.0.0.1 that nobody listens on right now.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# micros_between START END: microseconds between two $EPOCHREALTIME readings.
micros_between() {
  local start=${1/./} end=${2/./}
  echo $((10#$end - 10#$start))
}

# seconds_of MICROS: "1.234567".
seconds_of() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

# measure LOG COMMAND...: runs one command with its output in LOG and sets m_status, m_wall
# (seconds), m_cpu (user + system seconds) and m_rss (peak resident KiB). The command runs in
# the background so that a signal to this script can end it at once.
measure() {
  local log=$1 start end times=$work/run/time.out
  shift
  : >"$times"
  start=$EPOCHREALTIME
  timeout -k 5 "$run_timeout" /usr/bin/time -o "$times" -f '%U %S %M' "$@" >"$log" 2>&1 </dev/null &
  running_pid=$!
  m_status=0
  wait "$running_pid" || m_status=$?
  end=$EPOCHREALTIME
  running_pid=
  m_wall=$(seconds_of "$(micros_between "$start" "$end")")
  # GNU time puts a line about a non-zero exit before its own.
  local user=0 sys=0 rss=0
  read -r user sys rss < <(tail -n 1 "$times" 2>/dev/null | grep -E '^[0-9.]+ [0-9.]+ [0-9]+$' || echo "0 0 0")
  m_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  m_rss=$rss
}

# access_log_lines: how many requests nginx has logged so far.
access_log_lines() { wc -l <"$work/nginx/access.log"; }

# tcp_connections_since LINES: the distinct connections of the requests logged after LINES.
tcp_connections_since() {
  tail -n "+$(($1 + 1))" "$work/nginx/access.log" | awk '{ print $1 }' | sort -u | wc -l
}

# make_certificates: a CA of the run and a server certificate for localhost and 127.0.0.1 under
# $work/tls (ca.pem is what the tools are told to trust).
make_certificates() {
  local dir=$work/tls
  mkdir -p "$dir"
  (
    cd "$dir" &&
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=plovik bench CA" -keyout ca.key -out ca.pem &&
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
        -keyout server.key -out server.csr &&
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >san.ext &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile san.ext -out server.pem
  ) >/dev/null 2>&1 || die "openssl could not make the certificates"
  chmod -R a+rX "$dir"
}

# start_nginx RATE: nginx on free ports of 127.0.0.1, serving $work/www with /limited/ held
# to RATE per connection, and /uneven/ the same but a range from byte 0 at a quarter of RATE,
# over HTTP, HTTPS (HTTP/1.1) and HTTPS with HTTP/2. Sets nginx_pid, base_url, tls_url and h2_url.
start_nginx() {
  local rate=$1 port tls_port h2_port i bin
  bin=$(command -v nginx) || die "nginx is missing"
  mkdir -p "$work/nginx/temp"
  : >"$work/nginx/access.log"
  [ -f "$work/tls/server.pem" ] || make_certificates
  for _ in 1 2 3; do
    port=$(free_port)
    tls_port=$(free_port)
    h2_port=$(free_port)
    if [ "$tls_port" = "$port" ] || [ "$h2_port" = "$port" ] || [ "$h2_port" = "$tls_port" ]; then continue; fi
    sed -e "s|@DIR@|$work|g" -e "s|@PORT@|$port|g" -e "s|@LIMIT_RATE@|$rate|g" \
      -e "s|@TLS_PORT@|$tls_port|g" -e "s|@H2_PORT@|$h2_port|g" \
      -e "s|@QUARTER_RATE@|$((rate / 4))|g" \
      -e "s|@WORKERS@|$nginx_workers|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
    "$bin" -t -q -e "$work/nginx/error.log" -p "$work/nginx/" -c nginx.conf ||
      die "nginx refused its configuration (see $work/nginx/error.log)"
    "$bin" -e "$work/nginx/error.log" -p "$work/nginx/" -c nginx.conf </dev/null >>"$work/nginx/out.log" 2>&1 &
    nginx_pid=$!
    for ((i = 0; i < 200; i++)); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        base_url=http://127.0.0.1:$port
        tls_url=https://127.0.0.1:$tls_port
        h2_url=https://127.0.0.1:$h2_port
        return 0
      fi
      proc_start_time "$nginx_pid" >/dev/null || break
      sleep 0.05
    done
    stop_nginx
    grep -q "Address already in use" "$work/nginx/error.log" 2>/dev/null && continue
    die "nginx did not start: $(tail -n 5 "$work/nginx/error.log" 2>/dev/null)"
  done
  die "nginx found no free port"
}

# stop_nginx: the master by its id (TERM: a fast shutdown), then whatever is left of its
# workers.
stop_nginx() {
  [ -n "${nginx_pid:-}" ] || return 0
  local workers
  mapfile -t workers < <(descendants "$nginx_pid")
  stop_pids "$nginx_pid" "${workers[@]}"
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
}

# check_served URL: nginx answers 200 for URL (the workers can read the files).
check_served() {
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' -I "$1") || code=none
  [ "$code" = 200 ] && return 0
  die "nginx answers $code for $1: its workers (user nobody when run as root) must be able to" \
    "reach $work; pick a --work folder whose parents others may search"
}
