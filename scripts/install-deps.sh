#!/bin/sh
# Installs the Debian packages the project needs that are not installed yet; with --bench also the
# program the start-up benchmark compares against.
set -eu
PACKAGES="
build-essential g++ cmake ninja-build pkg-config make
qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libgl-dev
qt6-webengine-dev qt6-webchannel-dev
qtkeychain-qt6-dev libsqlite3-dev zlib1g-dev libminizip-dev
libxcb1-dev libxcb-xfixes0-dev libxcb-keysyms1-dev
ruby python3
libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
dbus dbus-x11 gnome-keyring xvfb xauth trayer xdotool xcompmgr openbox x11-utils
desktop-file-utils shared-mime-info libglib2.0-bin xdg-utils
curl openssl openssh-client openssh-server python3-pyftpdlib
"
# The upload tests run a storage server from npm; npm comes with Debian's nodejs unless another
# nodejs already brought it.
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
S3_SERVER="s3rver@3.7.1"
install_s3_server() {
    command -v s3rver >/dev/null 2>&1 && return 0
    echo "Installing $S3_SERVER"
    $SUDO npm install --global --no-audit --no-fund "$S3_SERVER" >/dev/null
}
BENCH_PACKAGES="copyq"
if [ "${1:-}" = "--bench" ]; then
    PACKAGES="$PACKAGES $BENCH_PACKAGES"
fi
# The listed packages that are not installed, each name as listed.
not_installed() {
    for p in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$p"
        fi
    done
}
missing=$(not_installed)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ -z "$missing" ]; then
    install_s3_server
    exit 0
fi
echo "Installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
# A name apt resolved to another package, or one it skipped, would be installed again on every run.
still_missing=$(not_installed)
if [ -n "$still_missing" ]; then
    echo "These packages are still not installed after apt-get install:$still_missing" >&2
    echo "Install them by hand, or correct their names in $0." >&2
    exit 1
fi
install_s3_server
