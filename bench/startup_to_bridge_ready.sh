#!/usr/bin/env bash
# Start-up time to "bridge ready": from launching `ostrel --headless --port 0`
# in an empty home until it prints its bridge address (the start-up hook and
# the ready event are done by then). Each run gets a fresh home, so every run
# is a first start (folder tree created, server list seeded, device id made).
#
# Then the idle memory row: the resident set (VmRSS, with its anonymous and
# file-backed parts) of the core once its deferred start-up work is done (the
# runtime's uv copy made, then 1 s more), beside a minimal C socket server
# (bench/minimal_socket_server.c: binds a loopback port and waits) measured in
# the same run. Goal: the core under 20 MiB.
#
#   bench/startup_to_bridge_ready.sh [build-dir] [runs] [idle-runs]
#
# Uses hyperfine when installed (the process is killed as soon as it is ready,
# so its exit is not measured), else a loop timed with date +%s%N from the
# launch to the printed address. The anchor
# is compiled with cc.
set -euo pipefail

fresh_home() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-XXXXXX")
  mkdir -m 700 "$home/run"
  echo "$home"
}

# Starts `$@` in `home` with its stdout on fd 3 and reads the first line into
# `line`; the process id is left in `pid`.
launch() {
  local home=$1
  shift
  exec 3< <(exec env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
    PATH=/usr/bin:/bin "$@" 2>/dev/null)
  pid=$!
  line=""
  read -r line <&3 || true
}

stop() {
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exec 3<&-
}

# One start in a fresh home; returns once the bridge address was printed and
# leaves the time from launch to the address in `ms` (the kill and the removal
# of the home are not counted).
one_start() {
  local home start
  home=$(fresh_home)
  start=$(date +%s%N)
  launch "$home" "$exe" --headless --port 0
  ms=$((($(date +%s%N) - start) / 1000000))
  stop
  rm -rf "$home"
  [[ $line == *"listening on http://127.0.0.1:"* ]] || { echo "unexpected first line: $line" >&2; return 1; }
}

# "VmRSS RssAnon RssFile" of `pid` in KiB.
resident_kib() {
  awk '/^VmRSS:/ {t = $2} /^RssAnon:/ {a = $2} /^RssFile:/ {f = $2} END {print t, a, f}' "/proc/$1/status"
}

# One idle reading of the core: started in a fresh home, read once the uv copy
# of the deferred start-up task is in place and a second has passed.
idle_core() {
  local home waited=0
  home=$(fresh_home)
  launch "$home" "$exe" --headless --port 0
  [[ $line == *"listening on http://127.0.0.1:"* ]] || { echo "unexpected first line: $line" >&2; stop; return 1; }
  until compgen -G "$home/Documents/Ostrel/runtime/bin/*/uvx" >/dev/null || ((waited >= 300)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1
  resident_kib "$pid"
  stop
  rm -rf "$home"
}

idle_anchor() {
  local home
  home=$(fresh_home)
  launch "$home" "$anchor"
  [[ $line == *"listening on http://127.0.0.1:"* ]] || { echo "anchor did not start: $line" >&2; stop; return 1; }
  sleep 1
  resident_kib "$pid"
  stop
  rm -rf "$home"
}

# The median reading (by VmRSS) of `runs` calls of `$1`.
median_of() {
  local i
  for ((i = 0; i < idle_runs; i++)); do "$1"; done | sort -n | awk '{row[NR] = $0} END {print row[int((NR + 1) / 2)]}'
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

if [[ ${1:-} == --once ]]; then
  exe=$2
  one_start
  exit
fi

build_dir=${1:-build}
runs=${2:-20}
idle_runs=${3:-3}
exe=$(realpath -- "$build_dir/ostrel")
[[ -x $exe ]] || { echo "no executable at $exe (build first)" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 2 --runs "$runs" "$0 --once $exe"
else
  total=0 times=()
  for ((i = 0; i < runs; i++)); do
    one_start
    total=$((total + ms))
    times+=("$ms")
  done
  read -r best median < <(printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {print t[1], t[int((NR + 1) / 2)]}')
  echo "start-up to bridge ready over $runs runs: mean $((total / runs)) ms, median $median ms, best $best ms"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-anchor-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
anchor=$scratch/minimal_socket_server
cc -O2 -o "$anchor" "$(dirname -- "$0")/minimal_socket_server.c"
read -r core_total core_anon core_file < <(median_of idle_core)
read -r anchor_total anchor_anon anchor_file < <(median_of idle_anchor)
echo "idle RSS, median of $idle_runs: ostrel $(mib "$core_total") MiB (anon $(mib "$core_anon"), file $(mib "$core_file"));" \
  "minimal C socket server $(mib "$anchor_total") MiB (anon $(mib "$anchor_anon"), file $(mib "$anchor_file"))"
