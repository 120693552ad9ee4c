#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Measures plovik-cli against aria2c, axel, wget2 and curl on a private nginx on 127.0.0.1 and
# prints one table (also written as CSV). Not part of the test run. bench/README.md explains
# every section and column.
#
#   bench/run.sh                          everything, 1 GiB file, 5 runs each (20 to 25 minutes)
#   bench/run.sh --size 64M --runs 3 --only unthrottled,small       a quick look (under a minute)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source=SCRIPTDIR/../tests/servers/servers_lib.sh
source "$repo/tests/servers/servers_lib.sh"
# shellcheck source=SCRIPTDIR/lib.sh
source "$here/lib.sh"

usage() {
  cat <<'USAGE'
usage: bench/run.sh [options]
  --only LIST            sections to run, from unthrottled,throttled,uneven,small,tiny,startup,
                         https,http2,limited,cpu,queue (all)
  --tools LIST           tools to compare, from plovik,aria2c,axel,wget2,curl (all)
  --size SIZE            file of the unthrottled runs (1G)
  --runs N               repetitions of every measurement; the median is reported (5)
  --connections LIST     connection counts of the multi-connection tools (1,4,10,16)
  --rate RATE            per-connection limit of the throttled runs (8M per second)
  --throttled-seconds S  each connection's share of a throttled run, in seconds at RATE (4): the
                         file of N connections is N*S*RATE bytes
  --throttled-size SIZE  one file of this size for every throttled and uneven run instead
  --small-count N        files of the many-small-files run (200, from 40 KiB to 4 MiB)
  --parallel N           downloads at once in the many-small-files run (8)
  --small-connections N  connections per file in the many-small-files run (1)
  --tiny-count N         files of the many-tiny-files run (100, from 40 KiB to 140 KiB)
  --https-size SIZE      file of the HTTPS and HTTP/2 runs (1G)
  --limit RATE           the speed limit of the limited run, per download (20M per second)
  --limit-seconds S      length of the limited run at that rate, in seconds (10): the file is
                         S*RATE bytes
  --limit-connections N  connections of the limited run (10)
  --cpu-size SIZE        file of the instruction count (64M)
  --cpu-runs N           repetitions of the instruction count (1)
  --queue-count N        addresses of the queue scale run (10000)
  --build DIR            the plovik build folder (build, beside bench/)
  --plovik PATH          plovik-cli to measure (BUILD/cli/plovik-cli)
  --queue-scale PATH     queue scale program (BUILD/bench/queue_scale)
  --csv FILE             where the CSV goes (bench/results/DATE.csv)
  --work DIR             an empty work folder, kept at the end (default: a new one under /tmp,
                         removed at the end)
  --keep                 keep the work folder (files, logs, nginx's access log)
  --timeout SECONDS      limit of one run (300, longer for slow throttled runs)
  --no-install           do not install missing tools; their rows are left out
USAGE
}

sections=unthrottled,throttled,uneven,small,tiny,startup,https,http2,limited,cpu,queue
throttled_size=
tools=plovik,aria2c,axel,wget2,curl
size=1G
runs=5
connections=1,4,10,16
rate=8M
throttled_seconds=4
small_count=200
parallel=8
small_connections=1
tiny_count=100
https_size=1G
limit=20M
limit_seconds=10
limit_connections=10
cpu_size=64M
cpu_runs=1
queue_count=10000
build=$repo/build
plovik=
queue_scale=
csv=
work=
keep=no
timeout_base=300
install=yes

while [ $# -gt 0 ]; do
  option=$1
  case $option in
    -h | --help)
      usage
      exit 0
      ;;
    --keep) keep=yes ;;
    --no-install) install=no ;;
    --only | --tools | --size | --runs | --connections | --rate | --throttled-seconds | --throttled-size | --small-count | \
      --parallel | --small-connections | --tiny-count | --https-size | --limit | --limit-seconds | --limit-connections | --cpu-size | --cpu-runs | --queue-count | --build | --plovik | \
      --queue-scale | --csv | --work | --timeout)
      [ $# -ge 2 ] || die "$option needs a value"
      value=$2
      shift
      case $option in
        --only) sections=$value ;;
        --tools) tools=$value ;;
        --size) size=$value ;;
        --runs) runs=$value ;;
        --connections) connections=$value ;;
        --rate) rate=$value ;;
        --throttled-seconds) throttled_seconds=$value ;;
        --throttled-size) throttled_size=$value ;;
        --small-count) small_count=$value ;;
        --parallel) parallel=$value ;;
        --small-connections) small_connections=$value ;;
        --tiny-count) tiny_count=$value ;;
        --https-size) https_size=$value ;;
        --limit) limit=$value ;;
        --limit-seconds) limit_seconds=$value ;;
        --limit-connections) limit_connections=$value ;;
        --cpu-size) cpu_size=$value ;;
        --cpu-runs) cpu_runs=$value ;;
        --queue-count) queue_count=$value ;;
        --build) build=$value ;;
        --plovik) plovik=$value ;;
        --queue-scale) queue_scale=$value ;;
        --csv) csv=$value ;;
        --work) work=$value ;;
        --timeout) timeout_base=$value ;;
      esac
      ;;
    *)
      usage >&2
      die "unknown option $option"
      ;;
  esac
  shift
done

# ---------------------------------------------------------------------------------------------
# Checking the options.

is_count() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }
for pair in "runs=$runs" "small-count=$small_count" "parallel=$parallel" \
  "small-connections=$small_connections" "tiny-count=$tiny_count" "cpu-runs=$cpu_runs" "queue-count=$queue_count" \
  "timeout=$timeout_base" "throttled-seconds=$throttled_seconds" "limit-seconds=$limit_seconds" \
  "limit-connections=$limit_connections"; do
  is_count "${pair#*=}" || die "--${pair%%=*} must be a positive whole number, not '${pair#*=}'"
done
big_bytes=$(parse_size "$size") || die "--size: '$size' is not a size (like 64M or 1G)"
cpu_bytes=$(parse_size "$cpu_size") || die "--cpu-size: '$cpu_size' is not a size"
https_bytes=$(parse_size "$https_size") || die "--https-size: '$https_size' is not a size"
# The start-up run: one file this small, so that the tool's own start is most of the time.
startup_bytes=1024
rate_bytes=$(parse_size "$rate") || die "--rate: '$rate' is not a size per second (like 8M)"
fixed_throttled_bytes=
if [ -n "$throttled_size" ]; then
  fixed_throttled_bytes=$(parse_size "$throttled_size") || die "--throttled-size: '$throttled_size' is not a size"
fi
limit_bytes=$(parse_size "$limit") || die "--limit: '$limit' is not a size per second (like 20M)"
for bytes in "$big_bytes" "$cpu_bytes" "$rate_bytes" "$limit_bytes"; do
  [ "$bytes" -gt 0 ] || die "sizes and rates must be above zero"
done

IFS=, read -r -a conn_list <<<"$connections"
for n in "${conn_list[@]}"; do
  if ! is_count "$n" || [ "$n" -gt 16 ]; then die "--connections: '$n' is not a count from 1 to 16"; fi
done

declare -A want_section=() want_tool=()
IFS=, read -r -a list <<<"$sections"
for s in "${list[@]}"; do
  case $s in unthrottled | throttled | uneven | small | tiny | startup | https | http2 | limited | cpu | queue) want_section[$s]=1 ;; *) die "--only: unknown section '$s'" ;; esac
done
IFS=, read -r -a list <<<"$tools"
for t in "${list[@]}"; do
  case $t in plovik | aria2c | axel | wget2 | curl) want_tool[$t]=1 ;; *) die "--tools: unknown tool '$t'" ;; esac
done
wants() { [ -n "${want_section[$1]:-}" ]; }

# ---------------------------------------------------------------------------------------------
# The tools: the other download tools come from Debian's packages when missing.

declare -A package_of=([aria2c]=aria2 [axel]=axel [wget2]=wget2 [curl]=curl [nginx]=nginx-light
  [valgrind]=valgrind [openssl]=openssl [numfmt]=coreutils [timeout]=coreutils)

perf_counts_instructions() {
  command -v perf >/dev/null 2>&1 || return 1
  perf stat -x, -e instructions -- true 2>&1 >/dev/null | grep -qE '^[0-9]+,'
}

needed=(nginx curl openssl timeout)
for t in aria2c axel wget2; do
  if [ -n "${want_tool[$t]:-}" ]; then needed+=("$t"); fi
done
if wants cpu && ! perf_counts_instructions; then needed+=(valgrind); fi
missing_packages=()
[ -x /usr/bin/time ] || missing_packages+=(time)
[ -x /usr/bin/python3 ] || missing_packages+=(python3)
for binary in "${needed[@]}"; do
  command -v "$binary" >/dev/null 2>&1 || missing_packages+=("${package_of[$binary]}")
done
if [ ${#missing_packages[@]} -gt 0 ]; then
  if [ $install = no ]; then
    warn "missing and not installed (--no-install): ${missing_packages[*]}"
  else
    say "bench: installing ${missing_packages[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q >/dev/null
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=120 \
      "${missing_packages[@]}" >/dev/null || warn "apt-get could not install ${missing_packages[*]}"
  fi
fi
for binary in nginx curl openssl timeout numfmt; do
  command -v "$binary" >/dev/null 2>&1 || die "$binary is missing (package ${package_of[$binary]})"
done
[ -x /usr/bin/time ] || die "GNU time is missing (package time)"
[ -x /usr/bin/python3 ] || die "/usr/bin/python3 is missing (package python3)"

declare -A tool_path=()
for t in aria2c axel wget2 curl; do
  [ -n "${want_tool[$t]:-}" ] || continue
  if path=$(command -v "$t"); then
    tool_path[$t]=$path
  else
    warn "$t is not installed: its rows are left out"
  fi
done
if [ -n "${want_tool[plovik]:-}" ]; then
  plovik=${plovik:-$build/cli/plovik-cli}
  if [ -x "$plovik" ]; then
    tool_path[plovik]=$plovik
  else
    say "bench: plovik-cli is not built ($plovik): its rows are left out"
  fi
fi
has_tool() { [ -n "${tool_path[$1]:-}" ]; }

counter=none
if wants cpu; then
  if perf_counts_instructions; then
    counter=perf
  elif command -v valgrind >/dev/null 2>&1; then
    counter=callgrind
  else
    warn "neither perf stat nor valgrind counts instructions here: the cpu section is left out"
    unset 'want_section[cpu]'
  fi
fi

# ---------------------------------------------------------------------------------------------
# The work folder, stopped and removed on every way out.

nginx_pid=
running_pid=
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/plovik-bench.XXXXXX)
else
  # A folder named by the user is never removed, so it must not hold anything else.
  if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then die "--work $work is not empty"; fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  keep=yes
fi
case $work in *[\|\ ]*) die "the work folder $work must not contain '|' or spaces" ;; esac
# The nginx workers run as another user when this script runs as root.
chmod 711 "$work"

finish() {
  local status=$?
  if [ -n "$running_pid" ]; then
    kill -TERM "$running_pid" 2>/dev/null || true
    wait "$running_pid" 2>/dev/null || true
  fi
  stop_nginx
  if [ $keep = yes ]; then say "bench: work folder kept: $work"; else rm -rf "$work"; fi
  exit $status
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$work/www/files" "$work/run" "$work/logs"
raw=$work/raw.tsv
cases=$work/cases.tsv
meta=$work/meta.tsv
: >"$raw"
: >"$cases"
: >"$meta"
add_meta() { printf '%s\t%s\n' "$1" "$2" >>"$meta"; }

# A throttled run gives every connection the same share, so that the one second's worth that
# nginx lets each request send at once weighs the same whatever the connection count: ideal
# scaling shows as equal wall times.
throttled_bytes_for() {
  if [ -n "$fixed_throttled_bytes" ]; then echo "$fixed_throttled_bytes"; else echo $(($1 * throttled_seconds * rate_bytes)); fi
}

# The sizes of the served files, each once.
declare -A served=()
if wants unthrottled; then served[$big_bytes]=1; fi
if wants cpu; then served[$cpu_bytes]=1; fi
if wants https || wants http2; then served[$https_bytes]=1; fi
if wants startup; then served[$startup_bytes]=1; fi
limited_bytes=$((limit_seconds * limit_bytes))
if wants limited; then served[$limited_bytes]=1; fi
if wants throttled || wants uneven; then
  for n in "${conn_list[@]}"; do served[$(throttled_bytes_for "$n")]=1; done
fi

# Rough space check: the served files, the small ones and one downloaded copy of the largest.
largest=0 total=0
for bytes in "${!served[@]}"; do
  total=$((total + bytes))
  if [ "$bytes" -gt "$largest" ]; then largest=$bytes; fi
done
needed_kib=$(((total + largest + 400 * 1024 * 1024) / 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -gt "$needed_kib" ] || die "$work has $((free_kib / 1024)) MiB free, the runs need about $((needed_kib / 1024)) MiB"

# ---------------------------------------------------------------------------------------------
# The served files.

declare -A file_name=() file_sha=()
# serve_file BYTES: makes files/data-LABEL.bin once and remembers its name and checksum.
serve_file() {
  local bytes=$1 name
  [ -z "${file_name[$bytes]:-}" ] || return 0
  name=data-$(size_label "$bytes").bin
  say "bench: generating $name ($bytes bytes)"
  generate_file "$work/www/files/$name" "$bytes" "plovik-bench-$bytes"
  file_name[$bytes]=$name
  file_sha[$bytes]=$(sha256_of "$work/www/files/$name")
}

# The many small files: sizes spread evenly on a log scale from 40 KiB to 4 MiB (the tiny ones:
# to 140 KiB), drawn by a fixed Park-Miller sequence so that every machine serves the same set.
small_list=$work/small.list
small_sums=$work/small.sha256
small_bytes=0
tiny_list=$work/tiny.list
tiny_sums=$work/tiny.sha256
tiny_bytes=0
# make_list_files KIND COUNT SPAN: COUNT files KIND-NNN.bin from 40 KiB to SPAN times that, their
# list and their checksums; prints their total size.
make_list_files() {
  local kind=$1 count=$2 span=$3 dir=$work/www/files/$1 i name bytes total=0
  mkdir -p "$dir"
  : >"$work/$kind.list"
  i=0
  while read -r bytes; do
    name=$(printf '%s-%03d.bin' "$kind" "$i")
    generate_file "$dir/$name" "$bytes" "plovik-bench-$kind-$i"
    echo "$base_url/files/$kind/$name" >>"$work/$kind.list"
    total=$((total + bytes))
    i=$((i + 1))
  done < <(awk -v n="$count" -v span="$span" 'BEGIN {
      x = 20250101
      for (i = 0; i < n; i++) {
        x = (x * 16807) % 2147483647
        printf "%d\n", 40960 * exp((x / 2147483647) * log(span))
      }
    }')
  (cd "$dir" && sha256sum -- "$kind"-*.bin >"$work/$kind.sha256")
  echo "$total"
}

for bytes in $(printf '%s\n' "${!served[@]}" | sort -n); do serve_file "$bytes"; done
chmod -R a+rX "$work/www"

nginx_workers=$(($(nproc) < 8 ? $(nproc) : 8))
start_nginx "$rate_bytes"
for bytes in "${!file_name[@]}"; do check_served "$base_url/files/${file_name[$bytes]}"; done
if wants small; then
  say "bench: generating $small_count small files"
  small_bytes=$(make_list_files small "$small_count" 102.4)
  chmod -R a+rX "$work/www"
  check_served "$(head -n 1 "$small_list")"
fi
if wants tiny; then
  say "bench: generating $tiny_count tiny files"
  tiny_bytes=$(make_list_files tiny "$tiny_count" 3.5)
  chmod -R a+rX "$work/www"
  check_served "$(head -n 1 "$tiny_list")"
fi

# ---------------------------------------------------------------------------------------------
# One run: a fresh output folder and home (no tool reads a user's settings or saved queue),
# the command measured, its result checked.

# tool_command TOOL CONNS OUT URL NAME BYTES: sets cmd to the command that downloads URL into
# OUT/NAME over CONNS connections (held to $case_limit bytes a second when that is set).
tool_command() {
  local tool=$1 conns=$2 out=$3 url=$4 name=$5 bytes=$6 ca=$work/tls/ca.pem limited=()
  case $tool in
    plovik)
      [ -z "${case_limit:-}" ] || limited=(--limit-rate "$case_limit")
      cmd=("${tool_path[plovik]}" get -d "$out" -c "$conns" --quiet ${limited[@]+"${limited[@]}"})
      if [[ $url == https:* ]]; then cmd+=(--cacert "$ca"); fi
      cmd+=("$url")
      ;;
    aria2c)
      # -k 1M: aria2c splits nothing below twice its 20 MiB minimum otherwise, which would hold
      # small files to fewer connections than asked for.
      cmd=("${tool_path[aria2c]}" --no-conf -d "$out" -o "$name" -x "$conns" -s "$conns" -k 1M
        --allow-overwrite=true --auto-file-renaming=false --console-log-level=error
        --summary-interval=0 --show-console-readout=false --download-result=hide)
      if [[ $url == https:* ]]; then cmd+=(--ca-certificate="$ca"); fi
      [ -z "${case_limit:-}" ] || cmd+=(--max-download-limit="$case_limit")
      cmd+=("$url")
      ;;
    axel) cmd=("${tool_path[axel]}" -q -n "$conns" -o "$out/$name" "$url") ;;
    wget2)
      # wget2 fetches one file over one connection unless it is cut into chunks.
      cmd=("${tool_path[wget2]}" --no-config -q -P "$out" --max-threads="$conns")
      if [ "$conns" -gt 1 ]; then cmd+=(--chunk-size="$(((bytes + conns - 1) / conns))"); fi
      cmd+=("$url")
      ;;
    curl)
      [ -z "${case_limit:-}" ] || limited=(--limit-rate "$case_limit")
      cmd=("${tool_path[curl]}" -sS -f ${limited[@]+"${limited[@]}"} -o "$out/$name")
      # The HTTPS section is HTTP/1.1, the HTTP/2 one what its listener offers.
      case $section_now in https) cmd+=(--cacert "$ca" --http1.1) ;; http2) cmd+=(--cacert "$ca" --http2) ;; esac
      cmd+=("$url")
      ;;
  esac
}

# list_command TOOL OUT LIST: sets cmd to the command that downloads every address of LIST into
# OUT, $parallel at once.
list_command() {
  local tool=$1 out=$2 list=$3
  case $tool in
    plovik) cmd=("${tool_path[plovik]}" get -d "$out" -c "$small_connections" -j "$parallel" --quiet -i "$list") ;;
    aria2c)
      cmd=("${tool_path[aria2c]}" --no-conf -d "$out" -j "$parallel" -x "$small_connections"
        -s "$small_connections" --allow-overwrite=true --auto-file-renaming=false
        --console-log-level=error --summary-interval=0 --show-console-readout=false
        --download-result=hide -i "$list")
      ;;
    wget2) cmd=("${tool_path[wget2]}" --no-config -q -P "$out" --max-threads="$parallel" -i "$list") ;;
    curl)
      local urls
      mapfile -t urls <"$list"
      cmd=("${tool_path[curl]}" -sS -f -Z --parallel-max "$parallel" --output-dir "$out" --remote-name-all "${urls[@]}")
      ;;
  esac
}

# check_file OUT NAME BYTES SHA: sets check_reason when OUT/NAME is not the served file, and
# check_note to what else was left in OUT.
check_file() {
  local out=$1 name=$2 bytes=$3 sha=$4 got others
  check_reason=
  check_note=
  if [ ! -f "$out/$name" ]; then
    check_reason="no file $name"
  elif got=$(stat -c %s "$out/$name") && [ "$got" -ne "$bytes" ]; then
    check_reason="$got bytes, not $bytes"
  elif [ "$(sha256_of "$out/$name")" != "$sha" ]; then
    check_reason="SHA-256 differs"
  fi
  others=$(cd "$out" && find . -mindepth 1 -maxdepth 1 ! -name "$name" -printf '%P ' | head -c 200)
  [ -z "$others" ] || check_note="left beside it: ${others% }"
}

# check_list OUT KIND COUNT: the same for the many small (or tiny) files.
check_list() {
  local out=$1 kind=$2 total=$3 failed count
  check_reason=
  check_note=
  count=$(find "$out" -mindepth 1 -maxdepth 1 -name "$kind-*.bin" | wc -l)
  failed=$( (cd "$out" && sha256sum --strict -c "$work/$kind.sha256" 2>/dev/null) | grep -vc ': OK$') || true
  if [ "$failed" -gt 0 ]; then
    check_reason="$failed of $total files missing or wrong"
  fi
  local extra=$(($(find "$out" -mindepth 1 -maxdepth 1 | wc -l) - count))
  [ "$extra" -le 0 ] || check_note="$extra more entries left in the folder"
}

# instruction_count RUN_DIR: the instructions the counter saw (callgrind: user space only).
instruction_count() {
  if [ $counter = perf ]; then
    awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ { n += $1 } END { print n + 0 }' "$1/perf.out"
  else
    # One file per process; "summary:" and "totals:" carry the same figure.
    awk '/^(summary|totals):/ { if (!seen[FILENAME]++) n += $2 } END { printf "%.0f\n", n }' "$1"/callgrind.out.* 2>/dev/null || echo 0
  fi
}

progress() { # progress SECTION TOOL CONNS RUN OF STATUS TEXT
  printf '  %-11s %-7s %6s  run %d/%d  %-4s %s\n' "$@"
}

# record SECTION TOOL CONNS RUN STATUS BYTES TCP INSTR EXTRA NOTE
record() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" \
    "$m_wall" "$m_cpu" "$m_rss" "$6" "$7" "$8" "$9" "${10}" >>"$raw"
}

record_case() { # record_case SECTION TOOL CONNS: the command line of a case, once
  local shown
  shown=$(printf '%q ' "${cmd[@]}")
  shown=${shown//$work/WORK}
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${shown% }" >>"$cases"
}

fresh_run_dir() {
  rm -rf "$work/run"
  mkdir -p "$work/run/out" "$work/run/home/.config" "$work/run/home/.local/share" "$work/run/home/.cache"
  # Dirty pages of an earlier run are not left to be written back during this one.
  sync -f "$work" 2>/dev/null || sync
}

# run_case SECTION TOOL CONNS RUN [PREFIX...]: one measured run; PREFIX wraps the command (the
# instruction counter).
run_case() {
  local section=$1 tool=$2 conns=$3 run=$4 out log lines status=ok tcp instr=0 extra=
  shift 4
  fresh_run_dir
  out=$work/run/out
  log=$work/logs/$section-$tool-$conns-$run.log
  section_now=$section
  case $section in
    unthrottled) case_bytes=$big_bytes ;;
    throttled | uneven) case_bytes=$(throttled_bytes_for "$conns") ;;
    limited) case_bytes=$limited_bytes ;;
    cpu) case_bytes=$cpu_bytes ;;
    startup) case_bytes=$startup_bytes ;;
    https | http2) case_bytes=$https_bytes ;;
  esac
  local server=$base_url
  case $section in https) server=$tls_url ;; http2) server=$h2_url ;; esac
  if [ "$section" = small ] || [ "$section" = tiny ]; then
    list_command "$tool" "$out" "$work/$section.list"
  else
    case_name=${file_name[$case_bytes]} case_sha=${file_sha[$case_bytes]}
    tool_command "$tool" "$conns" "$out" "$server/$url_path/$case_name" "$case_name" "$case_bytes"
  fi
  [ "$run" -gt 1 ] || record_case "$section" "$tool" "$conns"
  lines=$(access_log_lines)
  HOME=$work/run/home XDG_CONFIG_HOME=$work/run/home/.config XDG_DATA_HOME=$work/run/home/.local/share \
    XDG_CACHE_HOME=$work/run/home/.cache PLOVIK_CONFIG_DIR=$work/run/home/.config/plovik \
    measure "$log" "$@" "${cmd[@]}"
  if [ "$section" = small ]; then
    check_list "$out" small "$small_count"
  elif [ "$section" = tiny ]; then
    check_list "$out" tiny "$tiny_count"
  else
    check_file "$out" "$case_name" "$case_bytes" "$case_sha"
  fi
  if [ "$m_status" -ne 0 ]; then
    status=fail
    check_reason="exit status $m_status${check_reason:+, $check_reason}"
    [ "$m_status" -ne 124 ] || check_reason="timed out after $run_timeout s"
  elif [ -n "$check_reason" ]; then
    status=fail
  fi
  if [ "$status" = fail ]; then
    local last
    last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-150) || true
    [ -z "$last" ] || check_reason="$check_reason: $last"
  fi
  if [ "$section" = cpu ] && [ $status = ok ]; then
    instr=$(instruction_count "$work/run")
    if [ "${instr:-0}" = 0 ]; then
      status=fail
      check_reason="$counter counted no instructions"
    fi
  fi
  tcp=$(tcp_connections_since "$lines")
  record "$section" "$tool" "$conns" "$run" "$status" "$case_bytes" "$tcp" "$instr" "$extra" \
    "${check_reason:-$check_note}"
  progress "$section" "$tool" "$conns" "$run" "$runs_here" "$status" \
    "$(printf '%8.3f s %7.2f CPU s' "$m_wall" "$m_cpu") ${check_reason:-}"
  [ $status = ok ] || status_failures=$((status_failures + 1))
}
status_failures=0

# transfer_cases: "TOOL CONNS" of every tool that is there, each multi-connection tool at every
# connection count, curl with its one.
transfer_cases() {
  local t n
  for t in plovik aria2c axel wget2; do
    has_tool "$t" || continue
    for n in "${conn_list[@]}"; do echo "$t $n"; done
  done
  if has_tool curl; then echo "curl 1"; fi
}

# run_rounds SECTION CASES...: every case once per round, so that a change in the machine's load
# falls on all tools alike.
run_rounds() {
  local section=$1 r c tool conns
  shift
  [ $# -gt 0 ] || {
    warn "no tool to run in the $section section"
    return 0
  }
  for ((r = 1; r <= runs_here; r++)); do
    for c in "$@"; do
      read -r tool conns <<<"$c"
      run_case "$section" "$tool" "$conns" "$r" ${prefix[@]+"${prefix[@]}"}
    done
  done
}

warm_cache() { cat "$@" >/dev/null; }

add_meta started "$(date '+%Y-%m-%d %H:%M:%S %z')"
add_meta machine "$(nproc) cores, $(awk '/^model name/ { sub(/^[^:]*: /, ""); print; exit }' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
add_meta runs "$runs"
add_meta rate_bytes "$rate_bytes"
for t in plovik aria2c axel wget2 curl; do
  has_tool "$t" || continue
  if [ "$t" = plovik ]; then
    version="tree $(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown), built $(date -r "${tool_path[$t]}" '+%Y-%m-%d %H:%M')"
  else
    version=$("${tool_path[$t]}" --version 2>/dev/null | head -n 1 || true)
    version=${version%% (*}
    version=${version%% - *}
  fi
  add_meta "version_$t" "${version:-unknown}"
done

say "bench: nginx on $base_url, work folder $work"
prefix=()

if wants unthrottled; then
  say "== unthrottled: $(size_label "$big_bytes") from /files/, $runs runs"
  url_path=files run_timeout=$timeout_base runs_here=$runs
  add_meta size_unthrottled "$big_bytes"
  warm_cache "$work/www/files/${file_name[$big_bytes]}"
  mapfile -t list < <(transfer_cases)
  run_rounds unthrottled "${list[@]}"
fi

if wants throttled; then
  say "== throttled: $throttled_seconds s at $(size_label "$rate_bytes")/s for each connection from /limited/ (N connections: N*$(size_label "$((throttled_seconds * rate_bytes))")), $runs runs"
  url_path=limited runs_here=$runs
  # A tool that does not split takes N times as long; allow three times that.
  most=$(printf '%s\n' "${conn_list[@]}" | sort -n | tail -n 1)
  run_timeout=$((3 * most * throttled_seconds + 30))
  [ "$run_timeout" -ge "$timeout_base" ] || run_timeout=$timeout_base
  add_meta throttled_seconds "$throttled_seconds"
  list=()
  while read -r tool conns; do
    # wget2 sends all the chunks of one file over one connection (see README.md): at N
    # connections it would only take N times as long.
    if [ "$tool" = wget2 ] && [ "$conns" -gt 1 ]; then continue; fi
    list+=("$tool $conns")
    warm_cache "$work/www/files/${file_name[$(throttled_bytes_for "$conns")]}"
  done < <(transfer_cases)
  if has_tool wget2; then say "  (wget2 with one connection only: it fetches one file over one connection)"; fi
  run_rounds throttled "${list[@]}"
fi

# The uneven server: every download's first range goes at a quarter of the rate, the others at
# the rate. A tool that hands the slow range's rest to the connections that are done takes about
# the time of N connections at the rate; one that waits for it, far longer.
if wants uneven; then
  say "== uneven: from /uneven/, the first range of each download at $(size_label "$((rate_bytes / 4))")/s, the others at $(size_label "$rate_bytes")/s, $runs runs"
  url_path=uneven runs_here=$runs
  most=$(printf '%s\n' "${conn_list[@]}" | sort -n | tail -n 1)
  run_timeout=$((12 * most * throttled_seconds + 30))
  [ "$run_timeout" -ge "$timeout_base" ] || run_timeout=$timeout_base
  list=()
  while read -r tool conns; do
    # One connection is the slow one alone, and wget2 fetches a file's chunks over one connection.
    if [ "$conns" -eq 1 ] || [ "$tool" = wget2 ] || [ "$tool" = curl ]; then continue; fi
    list+=("$tool $conns")
    warm_cache "$work/www/files/${file_name[$(throttled_bytes_for "$conns")]}"
  done < <(transfer_cases)
  run_rounds uneven "${list[@]}"
fi

# Many files from /files/SECTION/, $parallel at once: run_many_files SECTION COUNT BYTES SIZE-TEXT
run_many_files() {
  local section=$1 count=$2 bytes=$3
  say "== $section: $count files, $4 in all, $parallel at once, $small_connections connection(s) each, $runs runs"
  case_bytes=$bytes run_timeout=$timeout_base runs_here=$runs
  add_meta "size_$section" "$bytes"
  add_meta "count_$section" "$count"
  warm_cache "$work"/www/files/"$section"/*
  list=()
  for t in plovik aria2c wget2 curl; do
    if has_tool "$t"; then list+=("$t $parallel"); fi
  done
  run_rounds "$section" "${list[@]}"
}
if wants small; then run_many_files small "$small_count" "$small_bytes" "$((small_bytes / 1048576)) MiB"; fi
if wants tiny; then run_many_files tiny "$tiny_count" "$tiny_bytes" "$((tiny_bytes / 1024)) KiB"; fi

# The start of a tool itself: one file of a kilobyte, over one connection.
if wants startup; then
  say "== startup: one file of $(size_label "$startup_bytes"), $runs runs"
  url_path=files run_timeout=$timeout_base runs_here=$((runs * 2))
  list=()
  for t in plovik aria2c wget2 curl; do
    if has_tool "$t"; then list+=("$t 1"); fi
  done
  run_rounds startup "${list[@]}"
fi

# HTTPS with a certificate of the run: over HTTP/1.1 (a TLS connection per range), and from a
# listener that offers HTTP/2 (a tool may multiplex its ranges over one connection).
for section in https http2; do
  wants $section || continue
  say "== $section: $(size_label "$https_bytes") from /files/ over TLS, $runs runs"
  url_path=files run_timeout=$timeout_base runs_here=$runs
  add_meta size_https "$https_bytes"
  warm_cache "$work/www/files/${file_name[$https_bytes]}"
  list=()
  for t in plovik aria2c; do
    if has_tool "$t"; then list+=("$t 1" "$t 10"); fi
  done
  if has_tool curl; then list+=("curl 1"); fi
  run_rounds $section "${list[@]}"
done

if wants limited; then
  say "== limited: $(size_label "$limited_bytes") from /files/ held to $(size_label "$limit_bytes")/s per download by the tool itself ($limit_seconds s at that rate), $runs runs"
  url_path=files runs_here=$runs case_limit=$limit_bytes
  run_timeout=$((3 * limit_seconds + 30))
  [ "$run_timeout" -ge "$timeout_base" ] || run_timeout=$timeout_base
  add_meta limit_bytes "$limit_bytes"
  warm_cache "$work/www/files/${file_name[$limited_bytes]}"
  list=()
  if has_tool plovik; then list+=("plovik $limit_connections"); fi
  if has_tool aria2c; then list+=("aria2c $limit_connections"); fi
  if has_tool curl; then list+=("curl 1"); fi
  run_rounds limited "${list[@]}"
  case_limit=
fi

if wants cpu; then
  say "== cpu: instructions for $(size_label "$cpu_bytes") counted with $counter, $cpu_runs run(s)"
  url_path=files run_timeout=$((timeout_base * 4)) runs_here=$cpu_runs
  add_meta size_cpu "$cpu_bytes"
  add_meta counter "$counter"
  if [ $counter = perf ]; then
    # shellcheck disable=SC2054 # -x, is perf's field separator
    prefix=(perf stat -x, -e instructions -o "$work/run/perf.out" --)
  else
    # Children too, so that a launcher script in front of a program is no blind spot.
    prefix=(valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/run/callgrind.out.%p")
  fi
  warm_cache "$work/www/files/${file_name[$cpu_bytes]}"
  list=()
  for t in plovik aria2c; do
    has_tool "$t" || continue
    list+=("$t 1")
    list+=("$t 10")
  done
  if has_tool curl; then list+=("curl 1"); fi
  run_rounds cpu "${list[@]}"
  prefix=()
fi

# The queue at scale is measured by a plovik program of its own, not through plovik-cli: it adds
# the addresses through the queue's add path and times one tick of the main thread. It prints
# "add_seconds=S" and "tick_ms=MS" lines; more KEY=VALUE lines are kept as they come.
if wants queue; then
  queue_scale=${queue_scale:-$build/bench/queue_scale}
  say "== queue: $queue_count addresses through $queue_scale"
  m_wall=0 m_cpu=0 m_rss=0
  if [ ! -x "$queue_scale" ]; then
    record queue plovik "$queue_count" 1 missing 0 0 0 "" "not built: $queue_scale"
    say "  queue_scale not built ($queue_scale): no figures"
  else
    run_timeout=$timeout_base
    for ((r = 1; r <= runs; r++)); do
      fresh_run_dir
      log=$work/logs/queue-$r.log
      cmd=("$queue_scale" --count "$queue_count")
      [ "$r" -gt 1 ] || record_case queue plovik "$queue_count"
      HOME=$work/run/home XDG_CONFIG_HOME=$work/run/home/.config PLOVIK_CONFIG_DIR=$work/run/home/.config/plovik \
        measure "$log" "${cmd[@]}"
      extra=$(grep -E '^[a-z_]+=[0-9.eE+-]+$' "$log" | paste -sd';' || true)
      status=ok note=
      if [ "$m_status" -ne 0 ]; then
        status=fail note="exit status $m_status: $(tail -n 1 "$log" | cut -c1-150)"
        status_failures=$((status_failures + 1))
      elif [[ $extra != *add_seconds=* || $extra != *tick_ms=* ]]; then
        status=fail note="no add_seconds= or tick_ms= line in its output"
        status_failures=$((status_failures + 1))
      fi
      record queue plovik "$queue_count" "$r" "$status" 0 0 0 "$extra" "$note"
      progress queue plovik "$queue_count" "$r" "$runs" "$status" "${extra//;/ } $note"
    done
  fi
fi

# ---------------------------------------------------------------------------------------------
# The table and the CSV.

stop_nginx
if [ -z "$csv" ]; then
  mkdir -p "$here/results"
  csv=$here/results/$(date +%Y-%m-%d-%H%M%S).csv
fi
/usr/bin/python3 "$here/report.py" --raw "$raw" --cases "$cases" --meta "$meta" --csv "$csv"
say "CSV: $csv"
if [ $status_failures -gt 0 ]; then
  warn "$status_failures run(s) failed or downloaded a wrong file: see the check column"
  if [ $keep = yes ]; then say "bench: their logs are in $work/logs"; else say "bench: --keep keeps their logs"; fi
  exit 1
fi
