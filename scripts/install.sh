#!/bin/sh
# install BUILD_DIR PREFIX: installs the built program, its resources and its desktop files into
# PREFIX and refreshes the desktop's databases there. uninstall BUILD_DIR PREFIX: removes them again,
# with the user's login item and link entry when the program wrote them for the copy under PREFIX.
# The install keeps a list of the files it wrote with their contents' SHA-256 sums in PREFIX: a later
# install replaces, and the uninstall removes, only a file of that list that is as the install left it.
# An install that finds another file where it would write refuses, and says which file is in the way.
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
# The list of what the install wrote, relative to PREFIX, with the SHA-256 sums of their contents.
record=lib/quorvane/installed-files
# The files of the list $1 (in sha256sum's form) that are in PREFIX as the list has them, one a line.
as_listed() {
    if [ -f "$1" ]; then
        (if cd "$prefix" 2>/dev/null; then sha256sum -c "$1" 2>/dev/null || true; fi) | sed -n 's/: OK$//p'
    fi
}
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
    root=$stage$prefix
    (cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$stage/files"
    mkdir -p "$root/$(dirname "$record")"
    (cd "$root" && tr '\n' '\0' <"$stage/files" | xargs -0 sha256sum --) >"$stage/sums"
    # A file already there is replaced only when it is what would be written, or what an earlier
    # install wrote and left as it is.
    { as_listed "$stage/sums"; as_listed "$prefix/$record"; } >"$stage/replaceable"
    : >"$stage/present"
    while IFS= read -r file; do
        if [ -L "$prefix/$file" ]; then
            echo "/$file" >>"$stage/present"
        elif [ -e "$prefix/$file" ]; then
            echo "$file" >>"$stage/present"
        fi
    done <"$stage/files"
    blocked=$(grep -vxF -f "$stage/replaceable" "$stage/present" | while IFS= read -r file; do
        printf '    %s/%s\n' "$prefix" "${file#/}"
    done)
    if [ -n "$blocked" ]; then
        echo "Nothing was installed: these files were not written by an install of Quorvane and are left as they are:" >&2
        echo "$blocked" >&2
        echo "Move them away, then install again." >&2
        exit 1
    fi
    cp "$stage/sums" "$root/$record"
    $SUDO mkdir -p "$prefix"
    # Each file is replaced, not written into, so that a running copy of the program keeps running.
    $SUDO cp -R --remove-destination "$root/." "$prefix/"
    # An earlier install's "Open With" entry claimed folders and text files; the file managers' own
    # actions replace it.
    old=$prefix/share/applications/quorvane-run-action.desktop
    if [ -f "$old" ] && [ "$("$build/tools/quorvane-desktop-files" program "$old")" = "$prefix/bin/quorvane" ]; then
        $SUDO rm -f "$old"
    fi
    $SUDO cmake -DDATA_FOLDER="$prefix/share" -P "$ROOT/cmake/DesktopDatabases.cmake"
    echo "Installed into $prefix; start it with $prefix/bin/quorvane or from the desktop's menu."
else
    # The installed copy of the tool, or the build's when that copy is gone.
    tool=$prefix/lib/quorvane/quorvane-desktop-files
    [ -x "$tool" ] || tool=$build/tools/quorvane-desktop-files
    "$tool" forget "$prefix"
    # Under sudo, the login item and link entry are those of the user who asked.
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        sudo -u "$SUDO_USER" -H env XDG_CONFIG_HOME= XDG_DATA_HOME= "$tool" forget "$prefix"
    fi
    if [ ! -f "$prefix/$record" ]; then
        echo "Nothing to remove: $prefix/$record, the list of what an install of Quorvane wrote, is not there."
        exit 0
    fi
    list=$(mktemp "${TMPDIR:-/tmp}/quorvane-uninstall.XXXXXX")
    trap 'rm -f "$list"' EXIT
    trap 'exit 1' HUP INT TERM
    as_listed "$prefix/$record" >"$list"
    while IFS= read -r file; do printf -- '-- Removing: %s/%s\n' "$prefix" "$file"; done <"$list"
    (cd "$prefix" && tr '\n' '\0' <"$list" | $SUDO xargs -0 -r rm -f --)
    cut -c67- "$prefix/$record" | while IFS= read -r file; do
        if [ -e "$prefix/$file" ]; then
            echo "Left as it is: $prefix/$file changed since the install."
        fi
    done
    $SUDO rm -f "$prefix/$record"
    # The folders that only the program's files were in, once empty.
    for folder in share/quorvane lib/quorvane; do
        if [ -d "$prefix/$folder" ]; then
            $SUDO find "$prefix/$folder" -depth -type d -empty -delete
        fi
    done
    $SUDO cmake -DDATA_FOLDER="$prefix/share" -P "$ROOT/cmake/DesktopDatabases.cmake"
fi
