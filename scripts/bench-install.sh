#!/usr/bin/env bash
# Install benchmark: a synthetic game of 4,000 files (400 MB), then one of 16,000 (1.6 GB), served
# by a loopback HTTPS mirror, installed by the launcher's download stage (quorvel-install-client,
# a process of its own) and fetched by two yardsticks: one `curl --parallel --parallel-max 12`,
# and four curl processes of three transfers each checking every digest with sha1sum/sha256sum;
# all three sync their files before they end. ROUNDS rounds (5 by default), each client once per
# round in an order that turns, all timed as whole processes; then the floor (the bytes at the
# loopback HTTPS rate plus the digests at `openssl speed`'s rates). Prints the medians, the ratios
# of time and CPU with the spread of the rounds' ratios, the up-to-date pass, the peak memory and
# the machine's load before and after. Each set writes its size three times a round under TMPDIR.
#
#   scripts/bench-install.sh [build folder of a test build, build/bench by default] [options]
#
# Options go to quorvel-install-bench: --files N (repeatable), --megabytes M.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/bench}"
shift || true
program="$build/quorvel-install-bench"
if [ ! -x "$program" ] || [ ! -x "$build/quorvel-install-client" ]; then
  echo "$program ou quorvel-install-client introuvable : lancez make bench (build de test optimisé)." >&2
  exit 1
fi
for tool in curl openssl sha1sum sha256sum sync; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool introuvable : il sert de référence." >&2
    exit 1
  fi
done

exec "$program" --rounds "${ROUNDS:-5}" "$@"
