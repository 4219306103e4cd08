#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when some are missing: curl
# also fetches the pinned Node.js (scripts/install-node.sh) and serves the demo's steps.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format clang-tidy clang-14 libclang-rt-14-dev lld-14
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libexpected-dev libicu-dev
  libzip-dev libbrotli-dev libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libxtst-dev minisign
  xvfb xauth x11-utils x11-apps dbus-daemon gnome-keyring libglib2.0-bin openbox webkit2gtk-driver python3-yaml
  dpkg-dev lintian desktop-file-utils appstream at-spi2-core python3-gi gir1.2-atspi-2.0 openssl
  curl ca-certificates
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installation des paquets manquants : ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
else
  echo "Paquets manquants. Lancez :"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
