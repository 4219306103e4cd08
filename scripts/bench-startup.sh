#!/usr/bin/env bash
# Start-up benchmark: the time from the launcher's start to its page saying it is ready, and the
# memory of the launcher with its web processes at that point (plus one second), beside the same
# figures for a bare WebKitGTK window loading a one-line page (until its load finishes). The two
# run alternately, RUNS times each (5 by default) after one warm-up each, with fresh data folders,
# under their own X server and private session bus; medians are printed with the ratio.
#
#   scripts/bench-startup.sh [build folder of a test build, build/dev by default]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
runs="${RUNS:-5}"
launcher="$build/Quorvel"
bare="$build/qv_bare_webview"
for program in "$launcher" "$bare"; do
  if [ ! -x "$program" ]; then
    echo "$program introuvable : lancez make build (build de test)." >&2
    exit 1
  fi
done

if [ -z "${QV_BENCH_DISPLAY_READY:-}" ]; then
  export QV_BENCH_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    dbus-run-session --config-file=e2e/session-bus.conf -- "$0" "$@"
fi

# The process and all its descendants (the web and network processes).
process_tree() {
  local pid
  for pid in "$@"; do
    echo "$pid"
    # shellcheck disable=SC2046
    process_tree $(pgrep -P "$pid" || true)
  done
}

# One start: prints "milliseconds rss_kib pss_kib processes".
measure() {
  local program=$1 folder ready started pid waited=0 pids
  folder=$(mktemp -d)
  ready="$folder/ready"
  started=$(date +%s%N)
  XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" XDG_CACHE_HOME="$folder/cache" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QUORVEL_TEST_READY_FILE="$ready" \
    QUORVEL_TEST_APP_ID="com.quorvel.portal.bench$$x$RANDOM" "$program" >/dev/null 2>&1 &
  pid=$!
  until [ -s "$ready" ]; do
    if ((++waited > 3000)) || ! kill -0 "$pid" 2>/dev/null; then
      echo "$program : pas de page prête" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.01
  done
  local ready_at
  ready_at=$(head -n 1 "$ready")
  sleep 1
  pids=$(process_tree "$pid")
  local memory
  # shellcheck disable=SC2086
  memory=$(cd /proc && cat $(printf '%s/smaps_rollup ' $pids) 2>/dev/null |
    awk '/^Rss:/ { rss += $2 } /^Pss:/ { pss += $2 } END { print rss, pss }')
  echo "$(( (ready_at - started) / 1000 )) $memory $(wc -w <<<"$pids")" |
    awk '{ printf "%.1f %d %d %d\n", $1 / 1000, $2, $3, $4 }'
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$folder"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

launcher_runs=$(mktemp)
bare_runs=$(mktemp)
trap 'rm -f "$launcher_runs" "$bare_runs"' EXIT
measure "$launcher" >/dev/null
measure "$bare" >/dev/null
for ((i = 1; i <= runs; ++i)); do
  measure "$launcher" >>"$launcher_runs"
  measure "$bare" >>"$bare_runs"
done

column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
row() {
  local label=$1 column=$2 scale=$3 a b
  a=$(column_median "$launcher_runs" "$column")
  b=$(column_median "$bare_runs" "$column")
  awk -v l="$label" -v a="$a" -v b="$b" -v s="$scale" \
    'BEGIN { printf "  %10.1f %14.1f %9.2f   %s\n", a / s, b / s, (b > 0 ? a / b : 0), l }'
}

echo "Démarrage, médianes de $runs lancements ($launcher contre $bare) :"
printf '  %10s %14s %9s\n' "Quorvel" "WebKitGTK nu" "rapport"
row "jusqu'à la page prête (ms)" 1 1
row "RSS, processus web inclus (Mio)" 2 1024
row "PSS, processus web inclus (Mio)" 3 1024
row "processus" 4 1
echo "Chaque lancement (ms, RSS Kio, PSS Kio, processus) :"
paste <(sed 's/^/  Quorvel /' "$launcher_runs") <(sed 's/^/  nu /' "$bare_runs")
