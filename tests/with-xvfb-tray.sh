#!/bin/sh
# Runs a command on an X server of its own (Xvfb, on the first free display) with a compositing
# manager (xcompmgr: translucent windows blend as on a desktop) and a tray host (trayer) along the
# top edge (QV_TRAY_EDGE=bottom: the bottom edge), so that the tray icon, clicks and drags are real. Only the processes started here are
# stopped afterwards. QV_WINDOW_MANAGER=openbox adds that window manager.
# QV_TRAY_PID names the tray host's process, for tests that stop and restart the tray.
set -eu
base=$(mktemp -d "${TMPDIR:-/tmp}/qvxvfb-XXXXXX")
xvfb_pid=""
tray_pid=""
compositor_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
    [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT INT TERM

# Checks with the given command every 50 ms until it succeeds; gives up, showing the log, when the
# process ends or 10 s pass. Usage: started NAME PID LOG COMMAND...
started() {
    name=$1 pid=$2 log=$3
    shift 3
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "with-xvfb-tray: $name did not start" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.05
    done
}
answers() {
    xprop -root -len 0 _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
}
manages_screen() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

# Xvfb writes the display it took to the descriptor once clients can connect.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 3>"$base/display" >"$base/xvfb.log" 2>&1 &
xvfb_pid=$!
started Xvfb "$xvfb_pid" "$base/xvfb.log" test -s "$base/display"
DISPLAY=":$(head -n 1 "$base/display")"
export DISPLAY
unset WAYLAND_DISPLAY
# The display is named before every client is sure to be taken: under load a window manager started
# at once could find no server.
started Xvfb "$xvfb_pid" "$base/xvfb.log" answers

if [ "${QV_WINDOW_MANAGER:-}" = openbox ]; then
    # Under load openbox at times finds no display although the server answers: it is tried again.
    attempt=1
    while :; do
        openbox --sm-disable >"$base/openbox.log" 2>&1 &
        wm_pid=$!
        tries=0
        until manages_screen || ! kill -0 "$wm_pid" 2>/dev/null || [ "$tries" -gt 200 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
        manages_screen && break
        kill "$wm_pid" 2>/dev/null || true
        if [ "$attempt" -ge 3 ]; then
            echo "with-xvfb-tray: openbox did not start" >&2
            cat "$base/openbox.log" >&2
            exit 1
        fi
        attempt=$((attempt + 1))
    done
fi

xcompmgr >"$base/xcompmgr.log" 2>&1 &
compositor_pid=$!
trayer --edge "${QV_TRAY_EDGE:-top}" --align right --widthtype request --height 24 --SetDockType true --SetPartialStrut true \
    --transparent false --tint 0xd8dce3 --expand true >"$base/trayer.log" 2>&1 &
tray_pid=$!
QV_TRAY_PID=$tray_pid
export QV_TRAY_PID

status=0
"$@" || status=$?
exit "$status"
