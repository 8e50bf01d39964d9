#!/bin/sh
# Runs a command inside its own private D-Bus session with gnome-keyring-daemon started and
# its "login" keyring unlocked, so that the Secret Service is real and private to the test.
# The keyring daemon leaves when the private bus closes. The bus reads the suite's own configuration
# (tests/bus/session.conf): no service folder of the machine's, so no test starts or reaches a program
# of the desktop's session.
set -eu
if [ -z "${QV_INSIDE_BUS:-}" ]; then
    export QV_INSIDE_BUS=1
    exec dbus-run-session --config-file="$(cd "$(dirname "$0")" && pwd)/bus/session.conf" -- "$0" "$@" 2>&1
fi
base=$(mktemp -d "${TMPDIR:-/tmp}/qvbus-XXXXXX")
trap 'rm -rf "$base"' EXIT
export XDG_DATA_HOME="$base/data" XDG_RUNTIME_DIR="$base/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'login' > "$XDG_DATA_HOME/keyrings/default"
printf 'quorvane-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null 2>&1
# Wait until the unlocked daemon owns the Secret Service name: a request sent earlier would find no
# Secret Service.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "with-session-bus: the keyring daemon did not start" >&2
        exit 1
    fi
    sleep 0.05
done
"$@"
