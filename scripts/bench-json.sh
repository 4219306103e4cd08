#!/usr/bin/env bash
# JSON benchmark: two synthetic documents shaped like the publisher's asset index (an "objects"
# map of names to {"hash", "size"}), one of about 4,000 names like the real index and one of
# 80,000, read by the launcher's parser in each of its modes (strict, last-wins, and the asset
# index reader on top of last-wins) and by Python's json module. Each reading is a whole process;
# the two sides run alternately, RUNS times each (7 by default) after one warm-up each, and the
# medians are printed with their ratio, then Python's start-up alone. The files go to a temporary
# folder under TMPDIR.
#
#   scripts/bench-json.sh [build folder of a test build, build/bench by default]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
runs="${RUNS:-7}"
program="$build/quorvel-json-parse"
if [ ! -x "$program" ]; then
  echo "$program introuvable : lancez make bench (build de test optimisé)." >&2
  exit 1
fi
if ! command -v python3 >/dev/null; then
  echo "python3 introuvable : il sert de référence." >&2
  exit 1
fi

# The interpreter itself: a version manager's shim in front of it would add its own start-up.
python=$(python3 -c 'import sys; print(sys.executable)')

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

"$python" - "$folder" <<'EOF'
import json, random, sys

creatures = ["allay", "axolotl", "bat", "bee", "blaze", "camel", "cat", "chicken", "cod", "cow",
             "creeper", "dolphin", "donkey", "drowned", "enderman", "endermite", "evoker", "fox",
             "frog", "ghast", "goat", "guardian", "hoglin", "horse", "husk", "llama", "panda",
             "parrot", "phantom", "pig", "piglin", "pillager", "rabbit", "sheep", "skeleton",
             "slime", "sniffer", "spider", "squid", "strider", "turtle", "villager", "warden",
             "witch", "wolf", "zombie"]
sounds = ["ambient", "death", "hurt", "step", "say", "idle", "attack", "eat"]

def asset_index(count, seed):
    rng = random.Random(seed)
    objects = {}
    n = 0
    while len(objects) < count:
        n += 1
        for creature in creatures:
            for sound in sounds:
                if len(objects) < count:
                    name = f"minecraft/sounds/mob/{creature}/{sound}{n}.ogg"
                    objects[name] = {"hash": "%040x" % rng.getrandbits(160),
                                     "size": rng.randint(800, 250000)}
    return {"objects": dict(sorted(objects.items()))}

folder = sys.argv[1]
for count in (4000, 80000):
    with open(f"{folder}/asset-index-{count}.json", "w") as out:
        json.dump(asset_index(count, count), out)
EOF

# The microseconds one whole process takes; its failure ends the benchmark.
elapsed() {
  local start=${EPOCHREALTIME/./}
  if ! "$@" >/dev/null; then
    echo "échec : $*" >&2
    exit 1
  fi
  echo $((${EPOCHREALTIME/./} - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

python_load=("$python" -c 'import json,sys; json.load(open(sys.argv[1]))')

echo "Lecture JSON, médianes de $runs processus entiers (ms) :"
printf '  %-34s %-12s %9s %9s %9s\n' "fichier" "mode" "Quorvel" "Python" "rapport"
for file in "$folder"/asset-index-*.json; do
  name="$(basename "$file") ($(($(stat -c %s "$file") / 1024)) Kio)"
  for mode in strict last-wins asset-index; do
    ours=()
    theirs=()
    elapsed "$program" "$file" "$mode" >/dev/null
    elapsed "${python_load[@]}" "$file" >/dev/null
    for ((i = 0; i < runs; ++i)); do
      ours+=("$(elapsed "$program" "$file" "$mode")")
      theirs+=("$(elapsed "${python_load[@]}" "$file")")
    done
    a=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${theirs[@]}" | median)
    awk -v f="$name" -v m="$mode" -v a="$a" -v b="$b" \
      'BEGIN { printf "  %-34s %-12s %9.1f %9.1f %9.2f\n", f, m, a / 1000, b / 1000, a / b }'
  done
done

# Python's own start-up, in each of its figures above.
startup=()
for ((i = 0; i < runs; ++i)); do
  startup+=("$(elapsed "$python" -c 'import json,sys')")
done
awk -v s="$(printf '%s\n' "${startup[@]}" | median)" \
  'BEGIN { printf "Démarrage de Python seul (import json, sans lecture) : %.1f ms\n", s / 1000 }'
