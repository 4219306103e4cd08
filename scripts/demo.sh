#!/usr/bin/env bash
# `make demo`: the launcher (a test build) against the stand-in services. It keeps its own data
# and configuration folders under build/demo, so that an installed launcher and its link
# registration are left alone. The stand-ins stop when the launcher ends.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/dev}"
exec 3< <(exec "$build/quorvel-standins")
standins=$!
trap 'kill "$standins" 2>/dev/null || true; wait "$standins" 2>/dev/null || true' EXIT

# The stand-ins write NAME=value lines, then close their output.
while IFS= read -r line <&3; do
  if [[ "$line" =~ ^[A-Z_][A-Z0-9_]*= ]]; then
    export "${line?}"
    echo "$line"
  fi
done
exec 3<&-
if [ -z "${QUORVEL_API_URL:-}" ]; then
  echo "Les services de substitution n'ont pas démarré." >&2
  exit 1
fi

mkdir -p build/demo/data build/demo/config
XDG_DATA_HOME="$PWD/build/demo/data" XDG_CONFIG_HOME="$PWD/build/demo/config" \
  QUORVEL_TEST_APP_ID=com.quorvel.portal.demo "$build/Quorvel"
