# Quorvane Action Info
# Name: Custom Action Python Template
# Description: The starting point of a new action written in Python.
# Handles: Files, Text
# Creator: Quorvane
# URL: https://quorvane.example
# Events: Clicked, Dragged
# Version: 1.0

# This script runs under python3, started by Quorvane's script runner, which calls
# one function per event. What the action was given:
#   items      the dropped file paths, or the dropped text as one item
#   variables  the option values of the tile (a dict of strings)
#   event      "dragged" or "clicked"
# Edit the header above to change what the action takes; Quorvane reads it again
# when the grid is rebuilt (Reload Actions in the gear menu).

# How the action reports back, one call at a time:
#   begin_message(text), progress(percent), finish_message(text)
#   text(string) ends the task and puts the string on the clipboard
#   error(message) ends it as failed; alert(message) only shows the message
# lib/README.md beside the runner lists every call.

def dragged():
    begin_message("Working on %d item(s)" % len(items))
    for index, _item in enumerate(items):
        progress((index + 1) * 100 // len(items))
    finish_message("Done")
    text("\n".join(items))


# A click on the tile runs clicked, with no item.
# Both run with the bundle's folder on sys.path:
# modules of your own can sit beside this file and be
# imported as usual.

# An action that takes clicks only drops "Dragged" from Events and its Handles line.
def clicked():
    finish_message("Drop files or text on this action to use it.")
