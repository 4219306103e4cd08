#!/usr/bin/env bash
# `make demo`: the launcher (a test build) against the stand-in services, in a session of its own
# so that the user's keyring, folders and any installed launcher are left alone: its data,
# configuration, cache and state folders are under the demo folder (build/demo), and it talks to a
# private session bus that carries a Secret Service of its own (GNOME Keyring, whose keyring file
# is in the demo's data folder). Pages that the launcher opens in a browser (the sign-in) open in
# the user's own session and default browser. The stand-ins, the bus and the keyring stop when the
# launcher ends.
#
#     scripts/demo.sh [BUILD [DEMO_FOLDER [COMMAND...]]]
#
# A COMMAND runs in the launcher's place, in the demo's environment (the end-to-end test of the
# demo runs WebKitWebDriver there, which starts the launcher).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/dev}")
demo=$(realpath -m "${2:-build/demo}")
command=("${@:3}")
[ ${#command[@]} -gt 0 ] || command=("$build/Quorvel")
mkdir -p "$demo/data/applications" "$demo/config" "$demo/cache" "$demo/state" "$demo/keyring"
chmod 700 "$demo/keyring"

# Ended last started first: the launcher, the keyring, the bus, the stand-ins.
children=()
stop_children() {
  local index
  for ((index = ${#children[@]} - 1; index >= 0; index--)); do
    kill "${children[index]}" 2>/dev/null || true
    wait "${children[index]}" 2>/dev/null || true
  done
}
trap stop_children EXIT
trap "exit 130" INT
trap "exit 143" TERM
trap "exit 129" HUP

# What the browser opener needs to go back to the user's session.
user_session="$demo/user-session"
for name in DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME \
  GSETTINGS_BACKEND; do
  if [ -n "${!name+set}" ]; then printf 'export %s=%q\n' "$name" "${!name}"; else echo "unset $name"; fi
done >"$user_session"

# The stand-ins write NAME=value lines, then close their output.
exec 3< <(exec "$build/quorvel-standins")
children+=($!)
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

export XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config" XDG_CACHE_HOME="$demo/cache"
export XDG_STATE_HOME="$demo/state"
# Settings live in memory: dconf would need the user's bus.
export GSETTINGS_BACKEND=memory
export QUORVEL_TEST_APP_ID="${QUORVEL_TEST_APP_ID:-com.quorvel.portal.demo}"

# Whether a program owns the bus name $1 on the session bus: asking starts nothing.
bus_name_owned() {
  timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

# Assistive technologies keep working: the accessibility bus is the user's, found through the
# user's bus before the demo leaves it. Only one that already runs: asked for, the user's bus
# would start one (its launcher, bus and registry), which would outlive the demo.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${AT_SPI_BUS_ADDRESS:-}" ] &&
  bus_name_owned org.a11y.Bus; then
  accessibility=$(timeout 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p') || true
  [ -z "$accessibility" ] || export AT_SPI_BUS_ADDRESS="$accessibility"
fi

# The private bus, which starts no service on demand.
exec 4< <(exec dbus-daemon --config-file=e2e/session-bus.conf --nofork --print-address=1)
children+=($!)
IFS= read -r DBUS_SESSION_BUS_ADDRESS <&4
exec 4<&-
export DBUS_SESSION_BUS_ADDRESS

# Its Secret Service: a login keyring unlocked with a fixed password (it only guards the demo's
# throw-away keys), kept between demos.
echo demo | gnome-keyring-daemon --foreground --unlock --components=secrets \
  --control-directory="$demo/keyring" >/dev/null 2>&1 &
children+=($!)
for _ in $(seq 100); do
  if bus_name_owned org.freedesktop.secrets; then break; fi
  sleep 0.1
done
if ! bus_name_owned org.freedesktop.secrets; then
  echo "Le trousseau de la démonstration n'a pas démarré (gnome-keyring-daemon)." >&2
  exit 1
fi

# http and https links go to scripts/demo-browser.sh, which opens them in the user's session.
# An argument of a desktop entry's Exec line: quoted, with its \ " ` $ escaped.
desktop_quoted() {
  local text=${1//\\/\\\\}
  text=${text//\"/\\\"}
  text=${text//\`/\\\`}
  echo "\"${text//\$/\\\$}\""
}
cat >"$demo/data/applications/quorvel-demo-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Navigateur de la session
NoDisplay=true
Exec=$(desktop_quoted "$PWD/scripts/demo-browser.sh") $(desktop_quoted "$user_session") %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
EOF
cat >"$demo/config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=quorvel-demo-browser.desktop
x-scheme-handler/https=quorvel-demo-browser.desktop
EOF

# In the background, so that Ctrl+C or a TERM ends the demo through the traps above at once.
"${command[@]}" &
children+=($!)
wait $!
