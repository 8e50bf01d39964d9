"""Runs one Python action: PYTHON_PATH python_runner.py TASK_DESCRIPTION_FILE, started by runner.rb.

The library is imported as a module, not run as the main script, so that an action's own
"import quorvane" shares its state."""

import sys

import quorvane

sys.exit(quorvane.main(sys.argv[1:]))
