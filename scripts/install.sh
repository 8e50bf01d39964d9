#!/bin/sh
# install BUILD_DIR PREFIX: installs the built program, its resources and its desktop files into
# PREFIX and refreshes the desktop's databases there. uninstall BUILD_DIR PREFIX: removes them again,
# with the user's autostart entry when the program wrote it for the copy under PREFIX.
# sudo is asked for only when PREFIX can't be written by this user, and only to copy into PREFIX or
# remove from it: the install is staged by this user in a temporary folder, never in BUILD_DIR.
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
    # Installed files are readable by everyone, whatever this user's own files are.
    umask 022
    stage=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-install.XXXXXX")
    trap 'rm -rf "$stage"' EXIT
    trap 'exit 1' HUP INT TERM
    # cmake also writes the list of what it staged into the build folder, which nothing here reads: it
    # goes, so that no file of root's stays there (an earlier one would make cmake fail).
    manifest=$build/install_manifest.txt
    rm -f "$manifest"
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix"
    rm -f "$manifest"
    $SUDO mkdir -p "$prefix"
    # Each file is replaced, not written into, so that a running copy of the program keeps running.
    $SUDO cp -R --remove-destination "$stage$prefix/." "$prefix/"
    # An earlier install's "Open With" entry claimed folders and text files; the file managers' own
    # actions replace it.
    $SUDO rm -f "$prefix/share/applications/quorvane-run-action.desktop"
    $SUDO cmake -DDATA_FOLDER="$prefix/share" -P "$ROOT/cmake/DesktopDatabases.cmake"
    echo "Installed into $prefix; start it with $prefix/bin/quorvane or from the desktop's menu."
else
    cmake -DPREFIX="$prefix" -P "$ROOT/cmake/RemoveLoginItem.cmake"
    # Under sudo, the login item is the one of the user who asked.
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
        if [ -n "$home" ]; then
            HOME=$home XDG_CONFIG_HOME="" cmake -DPREFIX="$prefix" -P "$ROOT/cmake/RemoveLoginItem.cmake"
        fi
    fi
    $SUDO cmake -DPREFIX="$prefix" -P "$ROOT/cmake/Uninstall.cmake"
fi
