#!/usr/bin/env bash
# The panel's CPU while the bot writes its log: a 50 MB daily log file that grows by a line
# every quarter second (a busy bot), watched by the open panel for a minute (the log view
# refreshes every 2 s). Reads /proc only. Needs a display; nothing leaves the machine.
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/panel_log_cpu.sh [path/to/corvane]
#   (WATCH_SECONDS=60 by default)
#
# Goal: at most 1 % of one core over the minute. Exit 1 when missed.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${1:-build/default/src/corvane}
WATCH=${WATCH_SECONDS:-60}
CPU_LIMIT_PCT=1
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

printf '{"LANG": "en"}\n' >"$home/settings.json"
mkdir -p "$home/logs"
log="$home/logs/bot_$(date +%F).log"
line() {
  printf '%s | INFO     | main:cycle_body:%d - 🔍 Новый цикл | DRY_RUN=False | куплено: %d\n' \
    "$(date '+%F %T.000')" "$1" "$1"
}
line 1 >"$log"
yes "$(line 2)" | head -c $((50 * 1024 * 1024)) >>"$log" || true  # yes ends on SIGPIPE
echo >>"$log"
echo "log: $(($(stat -c %s "$log") / 1024 / 1024)) MB"

env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" \
  CORVANE_HOME="$home" CORVANE_PANEL_BENCH=1 "$BIN" 2>"$home/stderr.txt" &
pid=$!
for _ in $(seq 1 400); do
  grep -q '^corvane-first-paint-ns=' "$home/stderr.txt" && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/stderr.txt" >&2; echo "the panel ended" >&2; exit 1; }
  sleep 0.05
done
sleep 3  # past the first log refresh

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
n=0
end=$((start_ns + WATCH * 1000000000))
while [ "$(date +%s%N)" -lt "$end" ]; do
  n=$((n + 1))
  line "$n" >>"$log"
  sleep 0.25
done
end_ticks=$(ticks)
end_ns=$(date +%s%N)
kill -0 "$pid" 2>/dev/null || { echo "the panel ended" >&2; exit 1; }

awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v n="$n" \
  -v lim="$CPU_LIMIT_PCT" 'BEGIN {
    pct = 100 * (t / hz) / (ns / 1e9)
    printf "panel CPU over %.0f s with %d lines appended to a 50 MB log: %.2f %% (goal <= %s %%)\n",
           ns / 1e9, n, pct, lim
    exit !(pct <= lim)
  }'
