#!/bin/sh
# install BUILD_DIR PREFIX: installs the built program, its resources and its desktop files into
# PREFIX and refreshes the desktop's databases there. uninstall BUILD_DIR PREFIX: removes them again.
# sudo is asked for only when PREFIX can't be written by this user.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 3 ] || { [ "$1" != install ] && [ "$1" != uninstall ]; }; then
    echo "Usage: $0 install|uninstall BUILD_DIR PREFIX" >&2
    exit 2
fi
action=$1
build=$2
prefix=$3
case $prefix in
/*) ;;
*)
    echo "PREFIX must be an absolute folder, not \"$prefix\"" >&2
    exit 2
    ;;
esac
# The nearest folder that exists decides whether this user may write there.
folder=$prefix
while [ ! -d "$folder" ]; do folder=$(dirname "$folder"); done
SUDO=""
if [ ! -w "$folder" ] && [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
if [ "$action" = install ]; then
    $SUDO cmake --install "$build" --prefix "$prefix"
    echo "Installed into $prefix; start it with $prefix/bin/quorvane or from the desktop's menu."
else
    $SUDO cmake -DPREFIX="$prefix" -P "$ROOT/cmake/Uninstall.cmake"
fi
