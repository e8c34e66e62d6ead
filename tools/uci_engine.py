"""A UCI engine process spoken to through pipes, for the tools and the tests.

    engine = UciProcess(["/usr/games/stockfish"], "stockfish")
    engine.send("uci")
    engine.read_until("uciok", timeout=10)
    engine.quit(5)
    engine.close()

Every read and write has a time-out: both pipes are non-blocking and
waited on with select, and output is read while input waits, so neither
side can block the other and a hung engine costs its time-out, never the
run. Faults come as UciTimeout, UciClosed and UciProtocol; each tool turns
them into its own kind of failure. info_fields and parse_info are the one
reading of "info" lines.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from collections import deque


class UciError(Exception):
    """The engine did not answer as asked; `engine` is the process."""

    def __init__(self, engine, message):
        super().__init__(f"{engine.name}: {message}")
        self.engine = engine
        self.message = message


class UciTimeout(UciError):
    """No complete line (or no room for the input) within the time-out."""


class UciClosed(UciError):
    """The engine closed its output or its input: it has most likely ended."""


class UciProtocol(UciError):
    """A line the caller ruled out arrived first; `line` is that line."""

    def __init__(self, engine, line, message):
        super().__init__(engine, message)
        self.line = line


def find_engine(name):
    """A Debian engine package's binary: on the PATH or in /usr/games."""
    return shutil.which(name) or next(
        (p for p in (f"/usr/games/{name}", f"/usr/bin/{name}") if os.access(p, os.X_OK)), None)


class UciProcess:
    """One engine process. `argv` is its command line; `env` and `cwd` go to
    the process. With `new_session` it leads a process group of its own, and
    kill() ends its children too (an engine's helper processes, a wrapper
    script's engine). Standard error goes to a temporary file, read by
    stderr_text(), unless `capture_stderr` is false. `log` holds the last
    `log_size` lines sent ("> ...") and received ("< ...") for fault reports;
    with `keep_lines`, `lines` holds every line received, in order."""

    def __init__(self, argv, name=None, env=None, cwd=None, new_session=False, capture_stderr=True,
                 keep_lines=False, log_size=40, encoding="utf-8"):
        self.argv = list(argv)
        self.name = name or os.path.basename(self.argv[0])
        self.encoding = encoding
        self.new_session = new_session
        self._stderr = tempfile.TemporaryFile() if capture_stderr else None
        self.start_time = time.monotonic()
        try:
            self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self._stderr if capture_stderr else subprocess.DEVNULL,
                                         bufsize=0, env=env, cwd=cwd, start_new_session=new_session)
        except OSError:
            if self._stderr is not None:
                self._stderr.close()
            raise
        self.pid = self.proc.pid
        os.set_blocking(self.proc.stdout.fileno(), False)
        os.set_blocking(self.proc.stdin.fileno(), False)
        self._pending = b""   # read but not yet returned as a line
        self._eof = False
        self.log = deque(maxlen=log_size)
        self.lines = [] if keep_lines else None

    # -- output of the engine ------------------------------------------------

    def _fill(self, timeout):
        """Waits up to `timeout` seconds for output; False on timeout."""
        if self._eof:
            return True
        ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, timeout))
        if not ready:
            return False
        self._drain()
        return True

    def _drain(self):
        try:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
        except BlockingIOError:
            return
        if chunk:
            self._pending += chunk
        else:
            self._eof = True

    def _next_line(self, deadline):
        """The next line, or None at the end of output. Output that is there
        at the deadline is still looked at once; then UciTimeout."""
        looked_late = False
        while True:
            newline = self._pending.find(b"\n")
            if newline >= 0:
                raw, self._pending = self._pending[:newline], self._pending[newline + 1:]
                line = raw.decode(self.encoding, "replace").rstrip("\r")
                self.log.append("< " + line)
                if self.lines is not None:
                    self.lines.append(line)
                return line
            if self._eof:
                return None
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                if looked_late:
                    raise UciTimeout(self, "no complete line in time")
                looked_late = True
            if not self._fill(remaining):
                raise UciTimeout(self, "no complete line in time")

    def readline(self, timeout):
        """The next line (without its line end), or None at the end of output.
        Raises UciTimeout after `timeout` seconds without a complete line."""
        return self._next_line(time.monotonic() + timeout)

    def read_until(self, what, timeout, forbidden=None):
        """The lines read up to and including the first that matches `what`
        (a prefix, or a predicate on the line), within `timeout` seconds in
        all. A line starting with `forbidden` on the way raises UciProtocol;
        the end of output raises UciClosed."""
        match = what if callable(what) else (lambda line: line.startswith(what))
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            if deadline - time.monotonic() <= 0:
                raise UciTimeout(self, f"timeout after {timeout:.1f} s waiting for {what!r}")
            try:
                line = self._next_line(deadline)
            except UciTimeout:
                raise UciTimeout(self, f"timeout after {timeout:.1f} s waiting for {what!r}") from None
            if line is None:
                raise UciClosed(self, f"output closed while waiting for {what!r}")
            lines.append(line)
            if forbidden and line.startswith(forbidden):
                raise UciProtocol(self, line, f"wrote {line!r} while waiting for {what!r}")
            if match(line):
                return lines

    def close_output(self):
        """Closes the reading end of the engine's output, as an interface
        that went away does: the engine's next write fails."""
        self.proc.stdout.close()
        self._eof = True

    # -- input of the engine -------------------------------------------------

    def send(self, line, end="\n", timeout=10.0):
        """Writes `line` + `end` (text, or bytes as they are). While the
        engine does not take the input, its output is read meanwhile."""
        data = (line + end).encode(self.encoding) if isinstance(line, str) else line + end.encode()
        self.log.append("> " + (line if isinstance(line, str) else repr(line[:200])))
        self._write(data, timeout)

    def _write(self, data, timeout):
        deadline = time.monotonic() + timeout
        fd = self.proc.stdin.fileno()
        while data:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise UciTimeout(self, f"input not read within {timeout:.1f} s")
            readable = [] if self._eof else [self.proc.stdout]
            r, w, _ = select.select(readable, [fd], [], remaining)
            if r:
                self._drain()
            if w:
                try:
                    data = data[os.write(fd, data[:1 << 16]):]
                except BlockingIOError:
                    pass
                except OSError:   # a broken pipe: the engine is gone
                    raise UciClosed(self, "input closed") from None

    def close_input(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()

    # -- process -------------------------------------------------------------

    def wait_exit(self, timeout):
        """The exit status (negative: killed by that signal), or None while
        it still runs after `timeout` seconds. Output written meanwhile is
        kept for reading, so an engine with a full pipe can still leave."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            if not self._eof:
                self._fill(min(remaining, 0.05))
            else:
                time.sleep(min(remaining, 0.01))
        while not self._eof and self._fill(0):
            pass
        return self.proc.returncode

    def quit(self, timeout):
        """Sends "quit" and ends the input; the exit status, or None if the
        engine does not leave within `timeout` seconds."""
        try:
            self.log.append("> quit")
            self._write(b"quit\n", min(timeout, 1.0))
        except (UciError, OSError):
            pass
        self.close_input()
        return self.wait_exit(timeout)

    def status_text(self):
        try:
            status = self.proc.wait(0.5)
        except subprocess.TimeoutExpired:
            return "still running"
        return f"exit status {status}" if status >= 0 else f"killed by signal {-status}"

    def stderr_text(self):
        if self._stderr is None:
            return ""
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def kill(self):
        """SIGKILL to the engine (to its process group with `new_session`)."""
        if self.proc.poll() is None:
            try:
                if self.new_session:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                else:
                    self.proc.send_signal(signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()

    def close(self, grace=0.0):
        """Ends the engine if it still runs and releases the pipes. With a
        `grace` of some seconds it first gets the end of its input, so it
        can leave with its own clean-up; one that does not is killed."""
        if grace > 0 and self.proc.poll() is None:
            self.close_input()
            self.wait_exit(grace)
        self.kill()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                if not stream.closed:
                    stream.close()
            except OSError:
                pass
        if self._stderr is not None:
            self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# -- "info" lines --------------------------------------------------------------

NUMERIC_FIELDS = ("depth", "seldepth", "multipv", "nodes", "nps", "time", "hashfull")


def info_fields(line):
    """The name and value pairs of an "info" line, in order: "score" takes
    its kind, number and any bound word ("cp 12 lowerbound"), "pv" and
    "string" the rest of the line, every other name one word. Checks can
    then ask for the fields they know while new ones are added."""
    words = line.split()
    assert words and words[0] == "info", line
    fields, i = [], 1
    while i < len(words):
        name = words[i]
        if name in ("pv", "string"):
            fields.append((name, " ".join(words[i + 1:])))
            break
        if name == "score":
            end = i + 3
            if end < len(words) and words[end] in ("upperbound", "lowerbound"):
                end += 1
            fields.append((name, " ".join(words[i + 1:end])))
            i = end
            continue
        fields.append((name, words[i + 1] if i + 1 < len(words) else ""))
        i += 2
    return fields


def parse_info(line):
    """The values of an "info" line (or of none: an empty line gives {}):
    the NUMERIC_FIELDS as integers, "score" as ("cp" or "mate", value) with
    "bound" its bound word if any, "pv" as a list of moves, "string" as
    text. Both a search report ("info depth 12 ... score cp 31 ... pv ...")
    and tarq's final line ("info nodes N score cp S depth D ...") read so.
    A value that is not a number ends the reading: the fields before it
    stand."""
    values = {}
    if not line or line.split()[0] != "info":
        return values
    for name, text in info_fields(line):
        try:
            if name in NUMERIC_FIELDS:
                values[name] = int(text)
            elif name == "score":
                words = text.split()
                values["score"] = (words[0], int(words[1]))
                if len(words) > 2:
                    values["bound"] = words[2]
            elif name == "pv":
                values["pv"] = text.split()
            elif name == "string":
                values["string"] = text
        except (IndexError, ValueError):
            break
    return values
