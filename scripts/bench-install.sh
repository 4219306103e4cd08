#!/usr/bin/env bash
# Install benchmark: a synthetic game of 4,000 files (400 MB), then one of 16,000 (1.6 GB), served
# by a loopback HTTPS mirror, installed by the launcher's download stage (quorvel-install-client,
# a process of its own) and fetched by `curl --parallel --parallel-max 12`, in PAIRS pairs (5 by
# default) whose order alternates, both timed as whole processes; prints the medians, the ratios
# of time and CPU, the up-to-date pass and the peak memory. The temporary folders go under TMPDIR.
#
#   scripts/bench-install.sh [build folder of a test build, build/dev by default] [options]
#
# Options go to quorvel-install-bench: --files N (repeatable), --megabytes M, --pairs P.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
shift || true
program="$build/quorvel-install-bench"
if [ ! -x "$program" ] || [ ! -x "$build/quorvel-install-client" ]; then
  echo "$program ou quorvel-install-client introuvable : lancez make build (build de test)." >&2
  exit 1
fi
if ! command -v curl >/dev/null; then
  echo "curl introuvable : il sert de référence." >&2
  exit 1
fi

exec "$program" --pairs "${PAIRS:-5}" "$@"
