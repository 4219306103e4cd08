#!/usr/bin/env bash
# The two files a release publishes, in build/package/ (or the folder given with --out):
#   quorvel-portal_<version>_amd64.deb          the launcher for a system-wide install
#   quorvel-portal_<version>_linux_x86_64       the self-update file: the program alone, the web UI
#   quorvel-portal_<version>_linux_x86_64.minisig   inside it, with its minisign signature
#
# Usage: scripts/package.sh [--from <release build folder>] [--out <folder>]
# Without --from, scripts/build-release.sh builds the program first (build/release), taking the
# build-time settings of desktop/cmake/defaults.cmake from the environment
# (`make package UPDATE_PUBLIC_KEY=... DEFAULT_API_URL=...`). SIGNING_KEY names the minisign secret
# key file that signs the self-update file; without it only the .deb is made. The key never goes
# into the repository. PACKAGE_MAINTAINER sets the package's Maintainer field ("Name <address>").
#
# Besides the program, the package holds what Debian's checks ask of one: its desktop entry and
# icons, AppStream metainfo, a manual page, the machine-readable copyright file, the changelog
# and the files' md5sums. desktop/packaging/ holds their sources; the changelog's latest entry
# must be the version built.
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
out="build/package"
while [ $# -gt 0 ]; do
  case "$1" in
    --from) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage : scripts/package.sh [--from <dossier de build release>] [--out <dossier>]" >&2; exit 2 ;;
  esac
done

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog strip gzip; do
  command -v "$tool" >/dev/null || { echo "$tool introuvable : lancez make deps." >&2; exit 1; }
done

if [ -z "$build" ]; then
  build="build/release"
  scripts/build-release.sh
fi

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ -x "$build/Quorvel" ] || { echo "$build/Quorvel introuvable." >&2; exit 1; }
if [ "$(cached QUORVEL_TEST_BUILD)" != "OFF" ]; then
  echo "$build n'est pas un build release (QUORVEL_TEST_BUILD n'y est pas OFF)." >&2
  exit 1
fi
version="$(cached QUORVEL_APP_VERSION)"
update_key="$(cached QUORVEL_UPDATE_PUBLIC_KEY)"
deb_arch="$(dpkg --print-architecture)"
deb="quorvel-portal_${version}_${deb_arch}.deb"
arch="$(uname -m)"
update_file="quorvel-portal_${version}_linux_${arch}"

packaging=desktop/packaging
if [ "$(dpkg-parsechangelog -l "$packaging/changelog" -S Version)" != "$version" ]; then
  echo "$packaging/changelog ne commence pas par la version $version : ajoutez-y son entrée." >&2
  exit 1
fi
# The release date of the metainfo is the changelog entry's, as a day.
released="$(date -u -d "$(dpkg-parsechangelog -l "$packaging/changelog" -S Date)" +%Y-%m-%d)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"

# The tree as it is installed.
install -D -m 0755 "$build/Quorvel" "$root/usr/bin/quorvel-portal"
strip --strip-unneeded --remove-section=.comment "$root/usr/bin/quorvel-portal"
install -D -m 0644 desktop/icons/com.quorvel.portal.desktop \
  "$root/usr/share/applications/com.quorvel.portal.desktop"
for icon in desktop/icons/*.png; do
  size="$(basename "$icon" .png)"
  install -D -m 0644 "$icon" "$root/usr/share/icons/hicolor/${size/@2x/@2}/apps/com.quorvel.portal.png"
done
install -D -m 0644 desktop/icons/icon.svg "$root/usr/share/icons/hicolor/scalable/apps/com.quorvel.portal.svg"
install -d -m 0755 "$root/usr/share/metainfo"
sed -e "s|@HOMEPAGE@|$(cached QUORVEL_SITE_URL)|" -e "s|@VERSION@|$version|" -e "s|@DATE@|$released|" \
  "$packaging/com.quorvel.portal.metainfo.xml" >"$root/usr/share/metainfo/com.quorvel.portal.metainfo.xml"
install -D -m 0644 "$packaging/quorvel-portal.1" "$root/usr/share/man/man1/quorvel-portal.1"
install -D -m 0644 "$packaging/copyright" "$root/usr/share/doc/quorvel-portal/copyright"
install -D -m 0644 "$packaging/changelog" "$root/usr/share/doc/quorvel-portal/changelog"
# Compressed as Debian asks: at the highest level, without the file's name and time.
gzip -9n "$root/usr/share/man/man1/quorvel-portal.1" "$root/usr/share/doc/quorvel-portal/changelog"
chmod 0644 "$root/usr/share/metainfo/com.quorvel.portal.metainfo.xml"
find "$root" -type d -exec chmod 0755 {} +

# The Debian libraries the program links, as dpkg-shlibdeps reads them from a minimal source tree.
mkdir -p "$work/debian"
printf 'Source: quorvel-portal\n\nPackage: quorvel-portal\nArchitecture: any\n' >"$work/debian/control"
depends="$(cd "$work" && dpkg-shlibdeps -O -e root/usr/bin/quorvel-portal 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dépendances introuvables (dpkg-shlibdeps)." >&2; exit 1; }

install -d -m 0755 "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<EOF
Package: quorvel-portal
Version: $version
Architecture: $deb_arch
Maintainer: ${PACKAGE_MAINTAINER:-Quorvel <contact@quorvel.com>}
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: net
Priority: optional
Homepage: $(cached QUORVEL_SITE_URL)
Description: launcher et portail de la communauté Quorvel
 Connexion avec un compte Microsoft, installation et mise à jour du jeu de la
 communauté, lancement, actualités, saisons et palmarès.
EOF

mkdir -p "$out"
rm -f "$out/$deb" "$out/$update_file" "$out/$update_file.minisig"
dpkg-deb --root-owner-group --build "$root" "$out/$deb" >/dev/null
echo "$out/$deb"

# An unsigned self-update file is of no use (the launcher refuses it) and is not made, so that
# none can be published by mistake.
if [ -z "${SIGNING_KEY:-}" ]; then
  echo "SIGNING_KEY non donné : fichier de mise à jour automatique non produit (il doit être signé)." >&2
  exit 0
fi
command -v minisign >/dev/null || { echo "minisign introuvable : lancez make deps." >&2; exit 1; }
# A launcher installs the file only after starting it with --version, alone, with an empty
# environment, and reading this version back.
answer="$(env -i "$root/usr/bin/quorvel-portal" --version)" || answer=""
if [ "$answer" != "$version" ]; then
  echo "le programme répond « $answer » à --version au lieu de $version : fichier de mise à jour non produit." >&2
  exit 1
fi
install -m 0755 "$root/usr/bin/quorvel-portal" "$out/$update_file"
# The trusted comment, which the signature covers, names what the file is: a launcher takes it
# only when it reads exactly "quorvel-portal <the version offered> linux <its processor>".
# minisign signs the file's BLAKE2b digest ("ED"), the only form a launcher accepts.
comment="quorvel-portal $version linux $arch"
minisign -S -s "$SIGNING_KEY" -m "$out/$update_file" -x "$out/$update_file.minisig" -t "$comment"
# The launchers of this build only take what their update key verifies.
if [ -n "$update_key" ]; then
  base64 -d <<<"$update_key" >"$work/update.pub"
  if [ "$(minisign -V -H -Q -p "$work/update.pub" -m "$out/$update_file" -x "$out/$update_file.minisig")" != "$comment" ]; then
    rm -f "$out/$update_file" "$out/$update_file.minisig"
    echo "SIGNING_KEY n'est pas la clé de QUORVEL_UPDATE_PUBLIC_KEY : fichier de mise à jour retiré." >&2
    exit 1
  fi
else
  echo "QUORVEL_UPDATE_PUBLIC_KEY vide : ce build ne vérifiera aucune mise à jour." >&2
fi
echo "$out/$update_file"
echo "$out/$update_file.minisig"
