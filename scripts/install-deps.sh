#!/bin/sh
# Installs the Debian packages the project needs that are not installed yet; with --bench also the
# program the start-up benchmark compares against.
set -eu
PACKAGES="
build-essential g++ cmake ninja-build pkg-config make
qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-multimedia-dev libgl-dev
qt6-webengine-dev qt6-webchannel-dev
qtkeychain-qt6-dev libsqlite3-dev zlib1g-dev libminizip-dev
libxcb1-dev libxcb-xfixes0-dev libxcb-keysyms1-dev
ruby python3
libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
dbus dbus-x11 gnome-keyring xvfb xauth trayer xdotool xcompmgr
desktop-file-utils shared-mime-info libglib2.0-bin xdg-utils
"
BENCH_PACKAGES="copyq"
if [ "${1:-}" = "--bench" ]; then
    PACKAGES="$PACKAGES $BENCH_PACKAGES"
fi
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
