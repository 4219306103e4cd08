#!/usr/bin/env bash
# End-to-end tests: the real launcher (a test build, build/dev/Quorvel by default) driven through
# WebKitWebDriver from WebdriverIO, with Node's test runner. Each test starts its own X server
# (Xvfb), private session bus, and window manager where it needs one (e2e/harness.mjs), so tests
# run side by side without meeting, and nothing they start reaches the display, bus or keyring of
# the session they were started from; this script checks the tools and bounds the run's time.
# With QUORVEL_E2E_SHOTS=<folder>, tests also leave screenshots of the main screens there.
set -euo pipefail
cd "$(dirname "$0")/.."

program="${QUORVEL_E2E_PROGRAM:-build/dev/Quorvel}"
for tool in Xvfb xprop xwininfo xwd dbus-daemon openbox WebKitWebDriver node; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool introuvable : lancez scripts/install-deps.sh (ou make deps)." >&2
    exit 1
  fi
done
if [ ! -x "$program" ]; then
  echo "$program introuvable : lancez make build." >&2
  exit 1
fi
if [ ! -d node_modules/webdriverio ]; then
  echo "webdriverio manquant : lancez npm ci (ou make deps)." >&2
  exit 1
fi

export QUORVEL_E2E_PROGRAM="$program"
cores=$(nproc)
jobs="${E2E_JOBS:-$((cores > 4 ? 4 : cores))}"
# The bound only ends a run that hangs: beside another suite, a run took from four and a half
# minutes (two processors) to nine (eight processors, four tests at a time, at a load of 20-25);
# the bound is twice the longer. Every wait inside the tests has its own, shorter limit.
# timeout signals its whole process group: the X servers, buses, drivers and launchers too.
exec timeout --kill-after=10 1200 node --test --test-concurrency="$jobs" e2e/*.test.mjs
