#!/usr/bin/env bash
# Configures the `release` preset in build/release and builds the program that the Debian package
# holds, and nothing else. Used by `make package` (through scripts/package.sh) and
# `make test-release`, so that what is tested is built as what is published.
#
# Build-time settings of desktop/cmake/defaults.cmake are taken from the environment, under their
# own name or without the QUORVEL_ prefix (UPDATE_PUBLIC_KEY=... DEFAULT_API_URL=...); one that is
# not given gets its default again. The program is compiled and linked with Debian's hardening
# flags (dpkg-buildflags, every hardening feature on); its debugging information is left out, as
# the package carries the program stripped.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v dpkg-buildflags >/dev/null || { echo "dpkg-buildflags introuvable : lancez make deps." >&2; exit 1; }

settings=()
for name in $(sed -n 's/^set(\(QUORVEL_[A-Z0-9_]*\) .*/\1/p' desktop/cmake/defaults.cmake); do
  short="${name#QUORVEL_}"
  # A setting left out goes back to its default instead of keeping an earlier build's value.
  settings+=("-U" "$name")
  if [ -n "${!name+set}" ]; then
    settings+=("-D$name=${!name}")
  elif [ -n "${!short+set}" ]; then
    settings+=("-D$name=${!short}")
  fi
done

flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2" dpkg-buildflags --get "$1"; }
# The preset's own flags stay in CMAKE_CXX_FLAGS; Debian's join the Release configuration's, whose
# optimisation level is kept.
cmake --preset release -S desktop "${settings[@]}" \
  "-DCMAKE_CXX_FLAGS_RELEASE=$(flag CPPFLAGS) $(flag CXXFLAGS) -O3 -DNDEBUG" \
  "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=$(flag LDFLAGS)" >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target quorvel
