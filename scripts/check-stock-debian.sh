#!/usr/bin/env bash
# Run by hand, as root: shows that `make deps web` sets up a stock Debian 12. Makes a minimal
# bookworm root (debootstrap, Debian's own package sources only) under build/stock-debian, clones
# this repository's committed HEAD into it, installs make there as a user would, then runs
# `make deps web` inside it as root and checks that dist/index.html was built. The root is removed
# at the end, whatever the outcome.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "À lancer en root (debootstrap et chroot)." >&2
  exit 1
fi
mirror=http://deb.debian.org/debian
root="$PWD/build/stock-debian"
log="$PWD/build/stock-debian.log"
jobs=${JOBS:-$(nproc)}

unmount_all() {
  local target
  # Deepest first; a lazy unmount when a process still holds one.
  for target in $(findmnt -rn -o TARGET | grep "^$root/" | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
clean_up() {
  unmount_all
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "Des montages restent sous $root : le dossier est laissé en place." >&2
    return
  fi
  rm -rf --one-file-system "$root"
}
trap clean_up EXIT

if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 debootstrap
fi
clean_up
started=$SECONDS

echo "== debootstrap --variant=minbase bookworm ($mirror)"
mkdir -p "$root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root/debootstrap.log" 2>&1 ||
  { tail -n 30 "$root/debootstrap.log"; exit 1; }
rm "$root/debootstrap.log"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A network that inspects TLS has its own certificate authorities, which its machines trust: this
# machine's local ones are added to the root's as Debian adds local authorities (ca-certificates
# takes them in when it is installed), and Node.js is told to trust them as it is told here.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/tmp"
echo "   $((SECONDS - started)) s"

echo "== git clone (HEAD $(git rev-parse --short HEAD))"
git clone --quiet --no-hardlinks "$PWD" "$root/root/quorvel"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}
echo "== node sur la machine nue : $(in_root 'command -v node || echo aucun')"

step=$SECONDS
echo "== apt-get install make"
in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make >/dev/null'
echo "   $((SECONDS - step)) s"

step=$SECONDS
echo "== make deps web (sortie complète : $log)"
if ! in_root "cd /root/quorvel && make JOBS=$jobs deps web" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "Échec de make deps web ($((SECONDS - started)) s en tout)." >&2
  exit 1
fi
# What the set-up said of Node.js and npm, and the web UI's build.
grep -E "^(Installation |Node\.js |added [0-9]+ packages|✓ built)" "$log" | sed 's/^/   /'
echo "   $((SECONDS - step)) s"

in_root 'cd /root/quorvel && echo "node : $(PATH=build/node/bin:$PATH command -v node) $(PATH=build/node/bin:$PATH node --version)"'
if [ -s "$root/root/quorvel/dist/index.html" ]; then
  echo "Réussi : dist/index.html construit ($((SECONDS - started)) s en tout)."
else
  echo "Échec : dist/index.html manque ($((SECONDS - started)) s en tout)." >&2
  exit 1
fi
