#!/bin/sh
# Starts the built program; under Wayland it goes through XWayland.
set -eu
BUILD_DIR=${1:-build/release}
if [ -x "$BUILD_DIR/bin/quorvane" ]; then
    exec "$BUILD_DIR/bin/quorvane"
fi
echo "The main program is not built yet; starting Overask, the part that exists, with a sample name."
exec "$BUILD_DIR/bin/overask" "a sample item" multiple
