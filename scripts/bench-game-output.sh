#!/usr/bin/env bash
# Game output benchmark: the fake game prints LINES lines (200,000 by default) as fast as it can;
# the launcher's output pumps drain them into the launcher log (with their events) and the game log
# file, against cat copying the same output to a file. Each side is a whole process, timed on the
# monotonic clock by quorvel-bench-pairs with its CPU and peak memory: PAIRS pairs (7 by default)
# of alternating order after one warm-up each; it prints the medians, their ratio, the spread of
# the pairs' ratios and the machine's load before and after. Then the same through the whole
# launcher, its window and page included (e2e/game-output-bench.mjs).
#
#   scripts/bench-game-output.sh [build folder of a test build, build/bench by default]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
pairs="${PAIRS:-7}"
lines="${LINES:-200000}"
launcher="$build/quorvel-game-output-bench"
game="$build/quorvel-fake-java"
for program in "$launcher" "$game" "$build/quorvel-bench-pairs"; do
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

echo "Sortie du jeu, $lines lignes : les pompes du lanceur (journal, événements, fichier du jeu) contre cat vers un fichier"
# shellcheck disable=SC2016 # cat's side expands its arguments in its own shell
"$build/quorvel-bench-pairs" --pairs "$pairs" --names "pompes" "cat" \
  --compare "$lines lignes" --ours "$launcher" "$game" "$folder/launcher.log" \
  --yardstick sh -c '"$1" | cat >"$2"' sh "$game" "$folder/cat.log"
if ! cmp -s "$folder/launcher.log" "$folder/cat.log"; then
  echo "le journal du jeu écrit par le lanceur diffère de la copie de cat" >&2
  exit 1
fi

# The same output through the whole launcher: pumps, log, events and the page.
QUORVEL_E2E_PROGRAM="$build/Quorvel" LINES="$lines" PAIRS="$pairs" node e2e/game-output-bench.mjs
