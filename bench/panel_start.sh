#!/usr/bin/env bash
# The panel's cold start and resident memory: `corvane` with no argument in a fresh program
# directory (LANG set, so the main window opens at once), timed from just before exec to the
# first painted main window, then its resident memory once it has settled. Runs the panel
# RUNS times and reports medians. Needs a display; nothing leaves the machine.
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/panel_start.sh [path/to/corvane]
#
# Goals: cold start at most 0.5 s, resident memory at most 80 MB. Exit 1 when missed.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${1:-build/default/src/corvane}
RUNS=${RUNS:-7}
START_LIMIT_MS=500
RSS_LIMIT_KB=$((80 * 1024))
[ -n "${DISPLAY:-}" ] || { echo "no display: run under xvfb-run" >&2; exit 2; }

home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

starts=()
cpus=()
rsss=()
for run in $(seq 1 "$RUNS"); do
  rm -rf "${home:?}"/* "$home"/.[!.]* 2>/dev/null || true
  printf '{"LANG": "en"}\n' >"$home/settings.json"
  t0=$(date +%s%N)
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" \
    CORVANE_HOME="$home" CORVANE_PANEL_BENCH=1 "$BIN" 2>"$home/stderr.txt" &
  pid=$!
  painted=
  for _ in $(seq 1 400); do
    painted=$(sed -n 's/^corvane-first-paint-ns=//p' "$home/stderr.txt" | head -n 1)
    [ -n "$painted" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$home/stderr.txt" >&2; echo "the panel ended" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$painted" ] || { echo "no main window within 20 s" >&2; exit 1; }
  # CPU time to that point: what the start costs whatever else the machine is doing.
  cpu_ms=$(awk -v hz="$(getconf CLK_TCK)" '{print int(1000 * ($14 + $15) / hz)}' "/proc/$pid/stat")
  sleep 3  # settled: the first status and log refreshes are done
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  ms=$(((painted - t0) / 1000000))
  echo "run $run: first paint after ${ms} ms (${cpu_ms} ms of CPU), resident $((rss / 1024)) MB"
  starts+=("$ms")
  cpus+=("$cpu_ms")
  rsss+=("$rss")
done

start_ms=$(printf '%s\n' "${starts[@]}" | median)
rss_kb=$(printf '%s\n' "${rsss[@]}" | median)
cpu_ms=$(printf '%s\n' "${cpus[@]}" | median)
echo "median cold start to the first painted main window: ${start_ms} ms (goal <= ${START_LIMIT_MS})," \
  "${cpu_ms} ms of it on the CPU; load average $(cut -d' ' -f1 /proc/loadavg)"
echo "median resident memory: $((${rss_kb%.*} / 1024)) MB (goal <= $((RSS_LIMIT_KB / 1024)))"
awk -v s="$start_ms" -v r="$rss_kb" -v sl="$START_LIMIT_MS" -v rl="$RSS_LIMIT_KB" \
  'BEGIN {exit !(s <= sl && r <= rl)}'
