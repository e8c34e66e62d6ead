"""Drives a tarq binary through its standard input and output.

The binary under test comes from the environment variable TARQ_BIN (ctest
sets it for each build directory). Every read and write has a timeout, so a
hung or dead engine fails the test instead of hanging the run.

    with Engine() as e:
        e.send("isready")
        e.expect("readyok", timeout=5)
        e.send("quit")
        assert e.wait_exit(5) == 0
"""

import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SANITIZED = os.environ.get("TARQ_SANITIZED") == "1"

# Sanitized binaries start and run several times slower.
SLOW = 10.0 if SANITIZED else 1.0


def binary():
    path = os.environ.get("TARQ_BIN")
    if not path:
        raise RuntimeError("TARQ_BIN is not set: run through ctest or set it to the tarq binary")
    return path


def is_64bit(path=None):
    """The ELF class of the binary: the 64-bit build prints 'Tarq II x64'."""
    with open(path or binary(), "rb") as f:
        header = f.read(5)
    return header[:4] == b"\x7fELF" and header[4] == 2


def banner(path=None):
    return "Tarq II x64" if is_64bit(path) else "Tarq II"


def shm_objects(pid):
    """Names in /dev/shm of the engine with process id `pid`."""
    token = str(pid)
    names = []
    for name in os.listdir("/dev/shm"):
        if name.startswith("TARQ_") and token in name[5:].split("_"):
            names.append(name)
    return sorted(names)


def default_threads():
    """The default of the "Threads" option, as the engine announces it.
    With more than one, the engine starts with helper processes and keeps
    its transposition table in /dev/shm; with one, in private memory."""
    with Engine() as e:
        e.send("uci")
        line = e.expect("option name Threads", 5.0 * SLOW)
        e.send("quit")
        return int(line.rsplit(" ", 1)[1])


def timing(what, seconds, target):
    """Prints measured times beside their target and returns their median.
    The target is the figure the engine should meet; a loaded machine can
    miss it without any fault, so tests print it and assert only a bound
    several times larger, which a real fault (a lost or late answer) breaks."""
    over = sum(s > target for s in seconds)
    print(f"timing: {what}: " + ", ".join(f"{s * 1000:.0f}" for s in seconds) +
          f" ms (target {target * 1000:.0f} ms" + (f", {over} over it)" if over else ")"), file=sys.stderr)
    return statistics.median(seconds)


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


class EngineError(AssertionError):
    """The engine did not answer as expected; the message shows what it said."""


class Engine:
    def __init__(self, args=(), path=None, env=None, cwd=None):
        self.path = path or binary()
        self._stderr = tempfile.TemporaryFile()
        self.start_time = time.monotonic()
        self.proc = subprocess.Popen(
            [self.path, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=self._stderr,
            bufsize=0,
            env=env,
            cwd=cwd,
        )
        self.pid = self.proc.pid
        os.set_blocking(self.proc.stdout.fileno(), False)
        os.set_blocking(self.proc.stdin.fileno(), False)
        self._pending = b""   # read but not yet returned as a line
        self._eof = False
        self.lines = []       # every line the engine wrote, in order
        self.sent = []        # the last lines sent, for failure messages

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

    def readline(self, timeout=5.0):
        """The next line (without newline), or None at the end of output.
        Raises EngineError after `timeout` seconds without a complete line."""
        deadline = time.monotonic() + timeout
        while True:
            newline = self._pending.find(b"\n")
            if newline >= 0:
                raw, self._pending = self._pending[:newline], self._pending[newline + 1:]
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.lines.append(line)
                return line
            if self._eof:
                return None
            if not self._fill(deadline - time.monotonic()):
                raise EngineError(self._report(f"no complete line within {timeout:.1f} s"))

    def expect(self, what, timeout=5.0):
        """Reads lines until one matches and returns it. `what` is a prefix
        string or a predicate on the line. Raises EngineError on timeout or
        when the engine closes its output first."""
        match = what if callable(what) else (lambda line: line.startswith(what))
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise EngineError(self._report(f"timeout after {timeout:.1f} s waiting for {what!r}"))
            try:
                line = self.readline(remaining)
            except EngineError:
                raise EngineError(self._report(f"timeout after {timeout:.1f} s waiting for {what!r}")) from None
            if line is None:
                raise EngineError(self._report(f"output closed while waiting for {what!r}"))
            if match(line):
                return line

    def lines_until(self, what, timeout=5.0):
        """The lines up to and including the first one that matches."""
        first = len(self.lines)
        self.expect(what, timeout)
        return self.lines[first:]

    # -- input of the engine -------------------------------------------------

    def send(self, line, end="\n", timeout=10.0):
        """Writes `line` + `end`. While the engine does not take the input,
        its output is read meanwhile, so neither side can block the other."""
        data = (line + end).encode("latin-1") if isinstance(line, str) else line + end.encode()
        self.sent = (self.sent + [data[:200]])[-5:]
        deadline = time.monotonic() + timeout
        fd = self.proc.stdin.fileno()
        while data:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise EngineError(self._report(f"engine did not read its input within {timeout:.1f} s"))
            readable = [] if self._eof else [self.proc.stdout]
            r, w, _ = select.select(readable, [fd], [], remaining)
            if r:
                self._drain()
            if w:
                try:
                    data = data[os.write(fd, data[:1 << 16]):]
                except BlockingIOError:
                    pass
                except BrokenPipeError:
                    raise EngineError(self._report("engine closed its input (it has probably died)"))

    def close_output(self):
        """Closes the reading end of the engine's output, as an interface
        that went away does: the engine's next write fails."""
        self.proc.stdout.close()
        self._eof = True

    def close_input(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()

    # -- process -------------------------------------------------------------

    def wait_exit(self, timeout=5.0):
        """The exit status (negative: killed by that signal). Raises
        EngineError if the engine is still running after `timeout` seconds.
        Output written meanwhile is kept in `lines`."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise EngineError(self._report(f"still running {timeout:.1f} s after it should have exited"))
            if not self._eof:
                self._fill(min(remaining, 0.05))
            else:
                time.sleep(min(remaining, 0.01))
        while not self._eof and self._fill(0):
            pass
        return self.proc.returncode

    def signal(self, number):
        self.proc.send_signal(number)

    def stderr_text(self):
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def close(self):
        """Ends the engine if it still runs and releases the pipes. It first
        gets the end of its input, so it leaves with its own clean-up (its
        named shared memory unlinked); only one that does not leave within
        two seconds is killed."""
        if self.proc.poll() is None:
            self.close_input()
            try:
                self.proc.wait(2.0 * SLOW)
            except subprocess.TimeoutExpired:
                pass
        self.kill()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                if not stream.closed:
                    stream.close()
            except OSError:
                pass
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _report(self, what):
        last_out = "\n    ".join(self.lines[-10:]) or "(nothing)"
        last_in = "\n    ".join(repr(s) for s in self.sent) or "(nothing)"
        status = self.proc.poll()
        err = self.stderr_text()[-2000:] if status is not None else ""
        return (f"{what}\n  engine {self.path} pid {self.pid}, exit status {status}\n"
                f"  last lines sent:\n    {last_in}\n  last lines received:\n    {last_out}"
                + (f"\n  stderr:\n{err}" if err else ""))
