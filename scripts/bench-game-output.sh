#!/usr/bin/env bash
# Game output benchmark: the fake game prints LINES lines (200,000 by default) as fast as it can;
# the launcher's output pumps drain them into the launcher log (with their events) and the game log
# file, against cat copying the same output to a file. Each side is a whole process, timed with
# its peak memory; the two run alternately, RUNS times each (7 by default) after one warm-up each,
# and the medians are printed with their ratio. Then the same through the whole launcher, its
# window and page included (e2e/game-output-bench.mjs).
#
#   scripts/bench-game-output.sh [build folder of a test build, build/bench by default]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
runs="${RUNS:-7}"
lines="${LINES:-200000}"
launcher="$build/quorvel-game-output-bench"
game="$build/quorvel-fake-java"
for program in "$launcher" "$game"; do
  if [ ! -x "$program" ]; then
    echo "$program introuvable : lancez make bench (build de test optimisé)." >&2
    exit 1
  fi
done

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf 'fill %s [12:00:00] [Render thread/INFO]: [System] [CHAT] a line of the game output, as long as most\\n\n' \
  "$lines" >"$folder/script"
export QUORVEL_FAKE_GAME_SCRIPT="$folder/script"

# Prints "<seconds> <peak kB>" of one run.
run_launcher() { /usr/bin/time -f '%e %M' "$launcher" "$game" "$folder/launcher.log" 2>&1 >/dev/null | tail -1; }
run_cat() { /usr/bin/time -f '%e %M' sh -c '"$1" | cat >"$2"' sh "$game" "$folder/cat.log" 2>&1 | tail -1; }

run_launcher >/dev/null
run_cat >/dev/null
launcher_times=() launcher_peaks=() cat_times=()
for _ in $(seq "$runs"); do
  read -r seconds peak < <(run_launcher)
  launcher_times+=("$seconds") launcher_peaks+=("$peak")
  read -r seconds _ < <(run_cat)
  cat_times+=("$seconds")
done
if ! cmp -s "$folder/launcher.log" "$folder/cat.log"; then
  echo "the launcher's game log differs from cat's copy" >&2
  exit 1
fi

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
launcher_median=$(median "${launcher_times[@]}")
cat_median=$(median "${cat_times[@]}")
echo "game output, $lines lines, median of $runs runs:"
echo "  launcher pumps: ${launcher_median} s, peak memory $(median "${launcher_peaks[@]}") kB (largest $(printf '%s\n' "${launcher_peaks[@]}" | sort -g | tail -1) kB)"
echo "  cat to a file:  ${cat_median} s"
awk -v a="$launcher_median" -v b="$cat_median" 'BEGIN { printf "  ratio: %.2f\n", (b > 0 ? a / b : 0) }'

# The same output through the whole launcher: pumps, log, events and the page.
QUORVEL_E2E_PROGRAM="$build/Quorvel" LINES="$lines" RUNS="$runs" node e2e/game-output-bench.mjs
