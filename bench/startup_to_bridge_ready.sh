#!/usr/bin/env bash
# Start-up time to "bridge ready": from launching `ostrel --headless --port 0`
# in an empty home until it prints its bridge address (the start-up hook and
# the ready event are done by then). Each run gets a fresh home, so every run
# is a first start (folder tree created, server list seeded, device id made).
#
#   bench/startup_to_bridge_ready.sh [build-dir] [runs]
#
# Uses hyperfine when installed (the process is killed as soon as it is ready,
# so its exit is not measured), else a loop timed with date +%s%N.
set -euo pipefail


# One start in a fresh home; returns once the bridge address was printed.
one_start() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench-XXXXXX")
  mkdir -m 700 "$home/run"
  exec 3< <(exec env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
    PATH=/usr/bin:/bin "$exe" --headless --port 0 2>/dev/null)
  local pid=$! line=""
  read -r line <&3 || true
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exec 3<&-
  rm -rf "$home"
  [[ $line == *"listening on http://127.0.0.1:"* ]] || { echo "unexpected first line: $line" >&2; return 1; }
}

if [[ ${1:-} == --once ]]; then
  exe=$2
  one_start
  exit
fi

build_dir=${1:-build}
runs=${2:-20}
exe=$(realpath -- "$build_dir/ostrel")
[[ -x $exe ]] || { echo "no executable at $exe (build first)" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 2 --runs "$runs" "$0 --once $exe"
  exit
fi

total=0 best=""
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  one_start
  end=$(date +%s%N)
  ms=$(((end - start) / 1000000))
  total=$((total + ms))
  if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
done
echo "start-up to bridge ready over $runs runs: mean $((total / runs)) ms, best $best ms"
