#!/usr/bin/env bash
# Install benchmark: a synthetic game of about 4,000 files and 400 MB served by a loopback HTTPS
# mirror, installed by the download engine into an empty folder and fetched by
# `curl --parallel --parallel-max 12` into another (best of ROUNDS passes each, 2 by default);
# then their ratio, a second install that finds everything up to date, and the install's peak
# memory. The temporary folders go under TMPDIR.
#
#   scripts/bench-install.sh [build folder of a test build, build/dev by default]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
program="$build/quorvel-install-bench"
if [ ! -x "$program" ]; then
  echo "$program introuvable : lancez make build (build de test)." >&2
  exit 1
fi
if ! command -v curl >/dev/null; then
  echo "curl introuvable : il sert de référence." >&2
  exit 1
fi

exec "$program" --rounds "${ROUNDS:-2}"
