#!/usr/bin/env bash
# The demo's browser (scripts/demo.sh): opens the link it is given with the user's default browser,
# in the user's own session, whose bus and folders the demo saved in the file it is given first.
set -euo pipefail
# shellcheck source=/dev/null
. "$1"
exec gio open "$2"
