#!/usr/bin/env bash
# Resident memory and CPU of `corvane --bot` idle between two scan cycles: all four adapters
# built (each with a key), Telegram on. Every service address is a closed port on 127.0.0.1,
# so nothing leaves the machine; the start-up cycle fails fast and the process then idles.
# Reads /proc only. Not part of the test suite: it watches for a real minute.
#
#   bench/idle_footprint.sh [path/to/corvane]     (IDLE_SECONDS=60 by default)
#
# When the build has bench/library_floor, it also reports what the same shared libraries cost
# with none of our code, so the two shares can be told apart.
#
# Goals: resident memory at most 15 MB, CPU at most 0.1 % over the minute. Exit 1 when missed.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${1:-build/default/src/corvane}
WATCH=${IDLE_SECONDS:-60}
RSS_LIMIT_KB=$((15 * 1024))
CPU_LIMIT_PCT=0.1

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

dead=http://127.0.0.1:9
cat >"$home/.env" <<EOF
CSFLOAT_API_KEY=idle-footprint
CSFLOAT_API_URL=$dead/api/v1
WAXPEER_API_KEY=idle-footprint
WAXPEER_API_URL=$dead
SHADOWPAY_API_KEY=idle-footprint
SHADOWPAY_API_URL=$dead/api/v2
MARKETCSGO_API_KEY=idle-footprint
MARKETCSGO_API_URL=$dead/api/v2
TELEGRAM_TOKEN=123456:IDLE-FOOTPRINT
TELEGRAM_CHAT_ID=555
TELEGRAM_API_URL=$dead
STEAM_API_URL=$dead
STEAM_COMMUNITY_URL=$dead
STEAM_STORE_URL=$dead
STEAM_LOGIN_URL=$dead
SCAN_INTERVAL_MINUTES=60
EOF

env -i PATH=/usr/bin:/bin CORVANE_HOME="$home" "$BIN" --bot 2>/dev/null &
pid=$!

# The start-up cycle is over once its last line (or its "nothing fetched" line) is written.
for _ in $(seq 1 600); do
  if grep -qsE "📊 Итог|Нет предметов с" "$home"/logs/bot_*.log; then break; fi
  kill -0 "$pid" 2>/dev/null || { echo "corvane --bot ended early" >&2; exit 1; }
  sleep 0.5
done
grep -qsE "📊 Итог|Нет предметов с" "$home"/logs/bot_*.log || {
  echo "the start-up cycle did not end" >&2
  exit 1
}
sleep 2  # let the cycle's last steps and the stale-listing pass finish

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
max_rss=0
for _ in $(seq 1 "$WATCH"); do
  r=$(rss_kb)
  [ "$r" -gt "$max_rss" ] && max_rss=$r
  sleep 1
done
end_ticks=$(ticks)
end_ns=$(date +%s%N)

read -r cpu_pct rss_mb <<<"$(awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" \
  -v ns=$((end_ns - start_ns)) -v rss="$max_rss" \
  'BEGIN { printf "%.3f %.1f\n", (t / hz) / (ns / 1e9) * 100, rss / 1024 }')"

echo "idle over ${WATCH} s: resident memory ${rss_mb} MB (max), CPU ${cpu_pct} %"

# The same shared libraries started alone, with no code of ours: what the figure above cannot
# go below while they are linked.
FLOOR_BIN=$(dirname "$BIN")/../bench/library_floor
if [ -x "$FLOOR_BIN" ]; then
  "$FLOOR_BIN" "$home/floor.db" >/dev/null &
  floor_pid=$!
  sleep 2
  floor_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$floor_pid/status")
  kill "$floor_pid" 2>/dev/null || true
  wait "$floor_pid" 2>/dev/null || true
  awk -v f="$floor_kb" -v r="$max_rss" 'BEGIN {
    printf "of which the shared libraries alone: %.1f MB; our own code and data: %.1f MB\n",
      f / 1024, (r - f) / 1024 }'
fi
ok=1
[ "$max_rss" -le "$RSS_LIMIT_KB" ] || { echo "resident memory above 15 MB" >&2; ok=0; }
awk -v c="$cpu_pct" -v l="$CPU_LIMIT_PCT" 'BEGIN { exit !(c <= l) }' || {
  echo "CPU above ${CPU_LIMIT_PCT} %" >&2
  ok=0
}
[ "$ok" -eq 1 ]
