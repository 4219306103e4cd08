#!/usr/bin/env bash
# Start-up benchmark: the time from the launcher's start to the first paint of its page's first
# real state (in its final fonts), and the memory of the launcher with its web processes at that
# moment and one second later, beside the same figures for a bare WebKitGTK window loading a
# one-line page, as WebKitGTK draws it by default and drawn on the CPU (the launcher's choice where
# no GPU is available; the second figure shows the cost of the launcher's page alone). All are timed
# by one rule (shell/paint_probe.hpp): the page, its fonts loaded, waits for two animation frames
# and posts a message; the window's next drawn frame notes the time. The three take turns, in an
# order that rotates every round, ROUNDS times each (5 by default) after one warm-up each, with
# fresh data folders, under their own X server and private session bus; medians are printed with
# the ratios, the spread of the rounds' ratios of time and the machine's load before and after.
#
#   scripts/bench-startup.sh [build folder of an optimised test build, build/bench by default]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
runs="${ROUNDS:-5}"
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

# PSS and RSS (KiB) of the given processes, then the PSS of their web processes alone.
memory_of() {
  local pid pss rss total_pss=0 total_rss=0 web=0
  for pid in "$@"; do
    read -r rss pss < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r + 0, p + 0 }' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
    total_pss=$((total_pss + pss))
    total_rss=$((total_rss + rss))
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ]; then
      web=$((web + pss))
    fi
  done
  echo "$total_pss $total_rss $web"
}

# One start: prints "milliseconds pss_kib rss_kib web_pss_kib pss_after_1s_kib processes", the
# memory taken as soon as the first paint is noted, then one second later.
measure() {
  local program=$1 folder painted started pid waited=0 pids
  shift
  folder=$(mktemp -d)
  painted="$folder/painted"
  started=$(date +%s%N)
  XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" XDG_CACHE_HOME="$folder/cache" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 QUORVEL_TEST_PAINT_FILE="$painted" \
    QUORVEL_TEST_APP_ID="com.quorvel.portal.bench$$x$RANDOM" "$program" "$@" >/dev/null 2>&1 &
  pid=$!
  until [ -s "$painted" ]; do
    if ((++waited > 3000)) || ! kill -0 "$pid" 2>/dev/null; then
      echo "$program : pas de première image" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.005
  done
  local painted_at at_paint later
  # shellcheck disable=SC2046
  at_paint=$(memory_of $(process_tree "$pid"))
  painted_at=$(head -n 1 "$painted")
  sleep 1
  pids=$(process_tree "$pid")
  # shellcheck disable=SC2086
  later=$(memory_of $pids)
  echo "$(( (painted_at - started) / 1000 )) $at_paint ${later%% *} $(wc -w <<<"$pids")" |
    awk '{ printf "%.1f %d %d %d %d %d\n", $1 / 1000, $2, $3, $4, $5, $6 }'
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$folder"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The ratios read from standard input, one a line, as "min – median – max".
spread() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%.2f – %.2f – %.2f", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }'
}

# The load averages over 1, 5 and 15 minutes.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# The load after (the benchmark's own included), and a verdict on the higher of the loads before
# and after: over half the processors skews the figures, under a quarter is a quiet machine.
report_load() {
  local before=$1 after processors
  after=$(load_average)
  processors=$(getconf _NPROCESSORS_ONLN)
  echo "Charge après : ${after// / \/ } sur 1 / 5 / 15 min, celle du banc comprise"
  awk -v a="${before%% *}" -v b="${after%% *}" -v n="$processors" 'BEGIN {
    load = (a > b) ? a : b
    if (load > n / 2)
      printf "ATTENTION : machine chargée (%.1f, plus de la moitié des %d processeurs) : les rapports sont faussés ; mesurez sur une machine calme, ou citez la charge à côté de chaque chiffre.\n", load, n
    else if (load < n / 4)
      print "Machine calme (charge sous 1 pour 4 processeurs) : les chiffres se citent tels quels."
    else
      printf "Charge modérée (%.1f pour %d processeurs) : citez-la à côté des chiffres.\n", load, n
  }'
}

launcher_runs=$(mktemp)
bare_runs=$(mktemp)
bare_cpu_runs=$(mktemp)
trap 'rm -f "$launcher_runs" "$bare_runs" "$bare_cpu_runs"' EXIT
measure_side() {
  case $1 in
    0) measure "$launcher" >>"$launcher_runs" ;;
    1) measure "$bare" >>"$bare_runs" ;;
    2) measure "$bare" --cpu-drawing >>"$bare_cpu_runs" ;;
  esac
}
load_before=$(load_average)
echo "Charge avant : ${load_before// / \/ } sur 1 / 5 / 15 min ($(getconf _NPROCESSORS_ONLN) processeurs)"
measure "$launcher" >/dev/null
measure "$bare" >/dev/null
measure "$bare" --cpu-drawing >/dev/null
# Each takes the first place every third round.
for ((i = 0; i < runs; ++i)); do
  for ((side = 0; side < 3; ++side)); do
    measure_side $(((i + side) % 3))
  done
done

column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
row() {
  local label=$1 column=$2 scale=$3 a b c
  a=$(column_median "$launcher_runs" "$column")
  b=$(column_median "$bare_runs" "$column")
  c=$(column_median "$bare_cpu_runs" "$column")
  awk -v l="$label" -v a="$a" -v b="$b" -v c="$c" -v s="$scale" \
    'BEGIN { printf "  %10.1f %10.1f %9.2f %10.1f %9.2f   %s\n", a / s, b / s, (b > 0 ? a / b : 0), c / s, (c > 0 ? a / c : 0), l }'
}

echo "Démarrage, médianes de $runs lancements ($launcher contre $bare, dessin par défaut et sur le processeur) :"
printf '  %10s %10s %9s %10s %9s\n' "Quorvel" "nu" "rapport" "nu CPU" "rapport"
row "jusqu'à la première image (ms)" 1 1
row "PSS à la première image, processus web inclus (Mio)" 2 1024
row "RSS à la première image, processus web inclus (Mio)" 3 1024
row "PSS du processus web à la première image (Mio)" 4 1024
row "PSS une seconde après (Mio)" 5 1024
row "processus" 6 1
round_ratios() { paste -d' ' "$launcher_runs" "$1" | awk '{ print $1 / $7 }' | spread; }
echo "  rapports des tours, jusqu'à la première image (min – méd – max) : nu $(round_ratios "$bare_runs"), nu CPU $(round_ratios "$bare_cpu_runs")"
report_load "$load_before"
echo "Chaque lancement (ms, PSS Kio, RSS Kio, PSS web Kio, PSS +1 s Kio, processus) :"
paste <(sed 's/^/  Quorvel /' "$launcher_runs") <(sed 's/^/  nu /' "$bare_runs") \
  <(sed 's/^/  nu CPU /' "$bare_cpu_runs")
