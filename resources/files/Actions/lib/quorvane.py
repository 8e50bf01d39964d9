"""The library every Python action runs with: the task it was given and the calls that report back to
Quorvane. The same calls as the Ruby library; see README.md beside this file for the protocol details."""

import math
import os
import re
import select
import signal
import socket
import sys
import threading
import time
import traceback

ACKNOWLEDGEMENT = b"Command Processed"
DRAG_AND_CLICK_EVENTS = ("dragged", "clicked")
PANEL_EVENTS = ("test_connection", "authorize", "get_token")
EVENTS = DRAG_AND_CLICK_EVENTS + PANEL_EVENTS
# Commands after which the program ends the task's row.
RESULT_COMMANDS = {"URL", "Text", "Fail", "Error"}
FAILURE_COMMANDS = {"Fail", "Error"}

__all__ = [
    "event", "items", "variables", "action_path", "password", "send_command", "determinate",
    "begin_message", "progress", "finish_message", "fail_task", "url", "text", "error", "alert",
    "save_value", "remove_value", "add_to_stashline",
]

event = ""
items = []
variables = {}
action_path = ""
_session = None


class TaskDescriptionError(Exception):
    pass


class ActionError(Exception):
    """A problem of the action as a whole, reported without a traceback."""


class TaskDescription:
    """The task description file. Every key, value and item sits in double quotes with backslash,
    double quote, CR and LF escaped, so each logical line is one physical line."""

    _QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
    _FIELDS = re.compile(r'"(?:[^"\\]|\\.)*"(?: +"(?:[^"\\]|\\.)*")* *')
    _ESCAPE = re.compile(r"\\(.)", re.S)
    _UNESCAPED = {"n": "\n", "r": "\r"}

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            data = f.read()
        try:
            return cls(data.decode("utf-8"))
        except UnicodeDecodeError:
            raise TaskDescriptionError("The task description is not UTF-8 text") from None

    def __init__(self, text):
        self.action_path = None
        self.event = None
        self.variables = {}
        self.items = []
        for number, line in enumerate(text.split("\n"), 1):
            self._parse_line(line[:-1] if line.endswith("\r") else line, number)
        if self.action_path is None:
            raise TaskDescriptionError("The task description names no action")
        if self.event is None:
            raise TaskDescriptionError("The task description names no event")

    def _parse_line(self, line, number):
        if not line.strip():
            return
        keyword, _, rest = line.partition(": ")
        if not self._FIELDS.fullmatch(rest):
            raise TaskDescriptionError("Malformed task description line %d" % number)
        fields = [self._unescape(field) for field in self._QUOTED.findall(rest)]
        if keyword in ("ACTION", "EVENT"):
            if len(fields) != 1:
                raise TaskDescriptionError("One value expected on line %d" % number)
            setattr(self, "action_path" if keyword == "ACTION" else "event", fields[0])
        elif keyword == "VARIABLE":
            if len(fields) != 2:
                raise TaskDescriptionError("A variable needs a key and a value on line %d" % number)
            self.variables[fields[0]] = fields[1]
        elif keyword == "ITEMS":
            self.items = fields
        else:
            raise TaskDescriptionError("Unknown task description line %d" % number)

    def _unescape(self, field):
        return self._ESCAPE.sub(lambda m: self._UNESCAPED.get(m.group(1), m.group(1)), field)


class Channel:
    """Talks to the program in lockstep: one chunk out, then wait for "Command Processed" before the
    next, so that every chunk reaches the program whole and a command never shares one."""

    _LINE_BREAK = re.compile(r"\r\n|\r|\n")

    def __init__(self, input_fd, output_fd):
        self._input = os.fdopen(input_fd, "rb")
        self._output = output_fd
        self._lock = threading.RLock()
        self._open = True
        self._grow_pipe()

    @property
    def lock(self):
        return self._lock

    def command(self, word, message):
        if not re.fullmatch(r"[A-Za-z_]+", word):
            raise ValueError("Invalid command word %r" % word)
        self.write_line("%s: %s" % (word, self._LINE_BREAK.sub("[;n", str(message))))

    def write_line(self, line):
        """Writes one line (or several plain-output lines) as one chunk. Never sends an empty line: the
        program ignores chunks shorter than two bytes and would not answer."""
        if not line:
            return
        data = (line + "\n").encode("utf-8", "replace")
        with self._lock:
            if not self._open:
                return
            try:
                while data:
                    data = data[os.write(self._output, data):]
            except BrokenPipeError:
                self._open = False
                return
            self._wait_for_acknowledgement()

    def _wait_for_acknowledgement(self):
        for line in self._input:
            if line.rstrip(b"\r\n") == ACKNOWLEDGEMENT:
                return
        # The program went away; later output is dropped instead of waiting for ever.
        self._open = False

    def _grow_pipe(self):
        # A command line longer than the pipe's buffer could reach the program in two reads; a larger
        # buffer keeps long results whole. Not every pipe allows it, which is fine.
        try:
            import fcntl
            fcntl.fcntl(self._output, 1031, 1 << 20)  # F_SETPIPE_SZ
        except (ImportError, OSError):
            pass


class Relay:
    """Carries the output of the action and of its children to the program as plain-output lines,
    taking turns with the commands so that it can never break the lockstep."""

    # Plain lines travel together in chunks of at most BATCH bytes, within PIPE_BUF so that the program
    # reads each chunk whole; a longer line is cut into pieces of PIECE characters (at most 4000 bytes).
    BATCH = 4000
    PIECE = 1000
    _LINE_BREAK = re.compile(rb"\r\n|\r|\n")

    def __init__(self, channel):
        self._channel = channel
        sys.stdout.flush()
        sys.stderr.flush()
        reader, writer = os.pipe()
        os.dup2(writer, 1)
        os.dup2(writer, 2)
        os.close(writer)
        os.set_blocking(reader, False)
        self._reader = reader
        for stream in (sys.stdout, sys.stderr):
            stream.reconfigure(line_buffering=True, errors="backslashreplace")
        self._pending = b""
        threading.Thread(target=self._pump, daemon=True).start()

    def flush(self):
        """Sends everything written so far, a last unfinished line included."""
        sys.stdout.flush()
        sys.stderr.flush()
        with self._channel.lock:
            self._send_lines(self._read_lines() + [self._pending])
            self._pending = b""

    def _pump(self):
        try:
            while True:
                select.select([self._reader], [], [])
                with self._channel.lock:
                    self._send_lines(self._read_lines())
        except (OSError, ValueError):
            pass

    def _read_lines(self):
        """The complete lines available now; an unfinished one waits in _pending."""
        while True:
            try:
                chunk = os.read(self._reader, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self._pending += chunk
        *lines, self._pending = self._LINE_BREAK.split(self._pending)
        return lines

    def _send_lines(self, lines):
        batch, size = [], 0
        for piece in self._pieces(lines):
            length = len(piece.encode("utf-8", "replace"))
            if batch and size + 1 + length > self.BATCH:
                self._channel.write_line("\n".join(batch))
                batch, size = [], 0
            size += length + (1 if batch else 0)
            batch.append(piece)
        self._channel.write_line("\n".join(batch))

    def _pieces(self, lines):
        # A line holding ": " would read as a command, so that blank becomes a no-break space.
        for data in lines:
            line = data.decode("utf-8", "replace")
            if line.strip():
                line = line.replace(": ", ":\u00a0")
                yield from (line[start:start + self.PIECE] for start in range(0, len(line), self.PIECE))


def _watch_program(input_fd):
    """Ends the run, with every process of its group, when the program goes away: the program's end of
    the acknowledgement socket closes then, even when the program was killed. Only peeks, so the
    channel still reads every acknowledgement."""
    fd = os.dup(input_fd)
    try:
        watched = socket.socket(fileno=fd)
    except OSError:
        os.close(fd)
        return

    def watch():
        try:
            while True:
                select.select([watched], [], [])
                data = watched.recv(1, socket.MSG_PEEK)
                if not data:
                    os.killpg(0, signal.SIGKILL)
                # An acknowledgement the channel has not read yet.
                time.sleep(0.1)
        except OSError:
            pass

    threading.Thread(target=watch, daemon=True).start()


class Session:
    """One run of one action: the task, the channel to the program, and what has been reported."""

    def __init__(self, task):
        self.task = task
        input_fd = os.dup(0)
        output_fd = os.dup(1)
        # Children must not read the acknowledgements meant for the runner.
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.close(null)
        _watch_program(input_fd)
        self._channel = Channel(input_fd, output_fd)
        self._relay = Relay(self._channel)
        self._reported = False
        self._failed = False

    def command(self, word, message):
        self._relay.flush()
        self._reported = self._reported or word in RESULT_COMMANDS
        self._failed = self._failed or word in FAILURE_COMMANDS
        self._channel.command(word, message)

    def run(self, script):
        """Loads the action, calls its handler for the event and answers the exit status."""
        try:
            self._finish_handler(self._call_handler(self._load(script)))
            status = 0
        except SystemExit as e:
            status = _exit_status(e.code)
        except ActionError as e:
            print(e, file=sys.stderr)
            status = 1
        except BaseException as e:
            _report(e)
            status = 1
        self._end_run(status)
        return status

    def _load(self, script):
        namespace = {"__name__": "__quorvane_action__", "__file__": script, "__builtins__": __builtins__}
        module = sys.modules[__name__]
        namespace.update((name, getattr(module, name)) for name in __all__)
        with open(script, "rb") as f:
            code = compile(f.read(), script, "exec")
        exec(code, namespace)
        return namespace

    def _call_handler(self, namespace):
        if self.task.event not in EVENTS:
            raise ActionError('Unknown event "%s"' % self.task.event)
        handler = namespace.get(self.task.event)
        if not callable(handler):
            raise ActionError('The action has no handler for the event "%s"' % self.task.event)
        return handler()

    def _finish_handler(self, result):
        # The option panels read the last command's message as the action's answer.
        if self.task.event in PANEL_EVENTS and not self._failed and result is not None and str(result).strip():
            self.command("Result", result)

    def _end_run(self, status):
        self._relay.flush()
        # A drag or click must end its row even when the action reported no result.
        if status == 0 and self.task.event in DRAG_AND_CLICK_EVENTS and not self._reported:
            self.command("Text", "0")


def _report(error):
    # The runner's own frames say nothing about the action's error.
    frames = error.__traceback__
    while frames is not None and frames.tb_frame.f_code.co_filename == __file__:
        frames = frames.tb_next
    traceback.print_exception(type(error), error, frames or error.__traceback__)


def _exit_status(code):
    if code is None:
        return 0
    if isinstance(code, int):
        return code
    print(code, file=sys.stderr)
    return 1


def main(arguments):
    """Runs the task named by the one argument; answers the exit status."""
    global _session, event, items, variables, action_path
    if len(arguments) != 1:
        print("usage: python_runner.py TASK_DESCRIPTION_FILE", file=sys.stderr)
        return 1
    try:
        task = TaskDescription.read(arguments[0])
    except (TaskDescriptionError, OSError) as e:
        print("Could not read the task description %s: %s" % (arguments[0], e), file=sys.stderr)
        return 1
    event, items, variables, action_path = task.event, task.items, task.variables, task.action_path
    # A bundle may keep its own modules beside its script.
    sys.path.insert(0, task.action_path)
    _session = Session(task)
    return _session.run(os.path.join(task.action_path, "action.py"))


def password():
    """The login password, which the task carries in Base64."""
    import base64
    key = variables.get("password_variable")
    encoded = variables.get(key) if key else None
    return base64.b64decode(encoded).decode("utf-8") if encoded is not None else None


def send_command(word, message):
    _session.command(word, message)


def determinate(on):
    send_command("Determinate", "1" if on else "0")


def begin_message(message):
    send_command("Begin_Message", message)


def progress(percent):
    value = float(percent)
    send_command("Progress", str(int(value)) if math.isfinite(value) and value == int(value) else str(value))


def finish_message(message):
    send_command("Finish_Message", message)


def fail_task(message):
    send_command("Fail", message)


def _result_text(value):
    # A blank result means "no result": the program ends the task without touching the clipboard.
    return value if str(value).strip() else "0"


def url(address, title=None):
    if title is not None:
        send_command("URL_Title", title)
    send_command("URL", _result_text(address))


def text(string):
    send_command("Text", _result_text(string))


def error(message, title=None):
    if title is not None:
        send_command("Error_Title", title)
    send_command("Error", message)


def alert(message, title=None):
    if title is not None:
        send_command("Alert_Title", title)
    send_command("Alert", message)


def save_value(name, value):
    send_command("Save_Value_Name", name)
    send_command("Save_Value", value)


def remove_value(name):
    send_command("Remove_Value_Name", name)


def add_to_stashline(paths):
    for path in paths:
        send_command("Add_Stashline", path)
    send_command("Complete_Add_Stashline", "1")
