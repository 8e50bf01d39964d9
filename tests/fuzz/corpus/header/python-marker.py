# Quorvane Action Info
# Name: Python Marker
# Description: Writes the event and the dropped items into the file named by QV_FIXTURE_MARKER.
# Handles: Files, Text
# Events: Dragged, Clicked
# KeyModifiers: Option, Shift
# Creator: Quorvane tests
# URL: https://example.invalid/fixtures
# Version: 2.0

import os


def _write_marker(event, dropped):
    path = os.environ.get("QV_FIXTURE_MARKER")
    if not path:
        return
    with open(path, "w", encoding="utf-8") as marker:
        marker.write(event + "\n")
        for item in dropped:
            marker.write(item + "\n")


def dragged():
    _write_marker("dragged", globals().get("items") or [])


def clicked():
    _write_marker("clicked", [])
