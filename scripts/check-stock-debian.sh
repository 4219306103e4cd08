#!/usr/bin/env bash
# Run by hand, as root: shows that the README's `make test` passes on a stock Debian 12. Makes a
# minimal bookworm root (debootstrap, Debian's own package sources only) under build/stock-debian,
# clones this repository's committed HEAD into root's home there, installs git and make as a user
# would, then runs `make deps` and each stage of `make test` inside it as root, printing each
# stage's time and the machine's load meanwhile (mean and highest of the one-minute load average).
# The whole output is kept in build/stock-debian.log. The root is removed at the end, whatever the
# outcome.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "À lancer en root (debootstrap et chroot)." >&2
  exit 1
fi
mirror=http://deb.debian.org/debian
root="$PWD/build/stock-debian"
log="$PWD/build/stock-debian.log"
# The one-minute load average, sampled every 10 s while a stage runs.
loads="$PWD/build/stock-debian.loads"
jobs=${JOBS:-$(nproc)}

unmount_all() {
  local target
  # Deepest first; a lazy unmount when a process still holds one.
  for target in $(findmnt -rn -o TARGET | grep -E "^$root(/|$)" | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
clean_up() {
  if [ -n "${sampler:-}" ]; then kill "$sampler" 2>/dev/null || true; fi
  rm -f "$loads"
  unmount_all
  if findmnt -rn -o TARGET | grep -qE "^$root(/|$)"; then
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
# The root is a mount point of its own, as a machine's is: the release test's mount namespace
# changes the propagation of "/", which only a mount point has.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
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
echo "== apt-get install git make"
in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git make >/dev/null'
echo "   $((SECONDS - step)) s"

sample_load() {
  while true; do
    cut -d' ' -f1 /proc/loadavg >>"$loads"
    sleep 10
  done
}

# `make deps`, then the stages of `make test` one by one, in the Makefile's order (STAGES="<targets>"
# runs those instead, to see a stage again without the others).
stages=(deps ${STAGES:-$(sed -n 's/^test: *//p' Makefile)})
echo "== make ${stages[*]} ($(nproc) processeurs, JOBS=$jobs ; sortie complète : $log)"
: >"$log"
summary=()
for stage in "${stages[@]}"; do
  step=$SECONDS
  cut -d' ' -f1 /proc/loadavg >"$loads"
  sample_load &
  sampler=$!
  status=0
  echo "=== make $stage" >>"$log"
  in_root "cd /root/quorvel && make JOBS=$jobs $stage" >>"$log" 2>&1 || status=$?
  kill "$sampler"
  wait "$sampler" 2>/dev/null || true
  cut -d' ' -f1 /proc/loadavg >>"$loads"
  load=$(awk '{ sum += $1; if ($1 > top) top = $1 } END { printf "charge moyenne %.1f, au plus %.1f", sum / NR, top }' "$loads")
  summary+=("$(printf '%-16s %5d s  %s' "$stage" $((SECONDS - step)) "$load")")
  echo "   ${summary[-1]}"
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "Échec de make $stage ($((SECONDS - started)) s en tout)." >&2
    exit 1
  fi
  if [ "$stage" = deps ]; then
    # What the set-up said of Node.js and npm.
    grep -E "^(Installation |Node\.js |added [0-9]+ packages)" "$log" | sed 's/^/   /'
    in_root 'cd /root/quorvel && echo "   node : $(PATH=build/node/bin:$PATH command -v node) $(PATH=build/node/bin:$PATH node --version)"'
  fi
done
echo "Réussi : make ${stages[*]} sur Debian 12 nue ($((SECONDS - started)) s en tout)."
printf '  %s\n' "${summary[@]}"
