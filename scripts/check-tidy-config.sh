#!/usr/bin/env bash
# clang-tidy reports a .clang-tidy it cannot read on standard error, then runs its default checks
# (clang-analyzer-*, findings as warnings) and passes. Before the lint, check the configuration in
# force in the folder of each given source: read without a message, findings as errors, and only
# bug-prone, performance, static-analyser and misc checks enabled, some of each family. The first
# folder at fault stops it.
#
#   scripts/check-tidy-config.sh <source files>
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

families=(bugprone performance clang-analyzer misc)
failed=0
refuse() {
  echo "clang-tidy, configuration de $1 : $2" >&2
  failed=1
}

messages=$(mktemp)
trap 'rm -f "$messages"' EXIT

for folder in $(dirname "$@" | sort -u); do
  # The configuration is looked up from the file's folder; the file itself is not read.
  probe="$folder/config-probe.cpp"
  checks=$(clang-tidy --list-checks "$probe" -- 2>"$messages" | sed -n 's/^ \{4\}//p')
  if [ -s "$messages" ]; then
    refuse "$folder" "illisible"
    cat "$messages" >&2
    exit 1
  fi
  config=$(clang-tidy --dump-config "$probe" --)
  if ! grep -qx "WarningsAsErrors: '\*'" <<<"$config"; then
    refuse "$folder" "les constats n'y sont pas des erreurs (WarningsAsErrors: '*' attendu)"
  fi
  others=$(grep -Ev "^($(IFS='|'; echo "${families[*]}"))-" <<<"$checks" || true)
  if [ -n "$others" ]; then
    refuse "$folder" "contrôles inattendus : $(tr '\n' ' ' <<<"$others")"
  fi
  for family in "${families[@]}"; do
    if ! grep -q "^$family-" <<<"$checks"; then
      refuse "$folder" "aucun contrôle $family-*"
    fi
  done
  if [ "$failed" != 0 ]; then
    exit 1
  fi
done
