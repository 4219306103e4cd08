#!/usr/bin/env bash
# JSON benchmark: two synthetic documents shaped like the publisher's asset index (an "objects"
# map of names to {"hash", "size"}), one of about 4,000 names like the real index and one of
# 80,000, read by the launcher's parser in each of its modes (strict, last-wins, and the asset
# index reader on top of last-wins) and by Python's json module; first both reading "{}", which
# shows each side's start-up alone. Each reading is a whole process, timed on the monotonic clock
# by quorvel-bench-pairs: PAIRS pairs (7 by default) of alternating order after one warm-up each;
# it prints the medians, their ratio, the spread of the pairs' ratios and the machine's load
# before and after. The files go to a temporary folder under TMPDIR.
#
#   scripts/bench-json.sh [build folder of a test build, build/bench by default]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
pairs="${PAIRS:-7}"
program="$build/quorvel-json-parse"
if [ ! -x "$program" ] || [ ! -x "$build/quorvel-bench-pairs" ]; then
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

printf '{}' >"$folder/empty.json"

python_load=("$python" -c 'import json,sys; json.load(open(sys.argv[1]))')
comparisons=(--compare "démarrage seul, {}" --ours "$program" "$folder/empty.json" strict
  --yardstick "${python_load[@]}" "$folder/empty.json")
for file in "$folder"/asset-index-*.json; do
  name="$(basename "$file" .json) ($(($(stat -c %s "$file") / 1024)) Kio)"
  for mode in strict last-wins asset-index; do
    comparisons+=(--compare "$name $mode" --ours "$program" "$file" "$mode"
      --yardstick "${python_load[@]}" "$file")
  done
done

echo "Lecture JSON : le lecteur du lanceur contre le module json de Python, chaque lecture un processus entier"
"$build/quorvel-bench-pairs" --pairs "$pairs" --names Quorvel Python "${comparisons[@]}"
