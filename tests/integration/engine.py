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
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import uci_engine  # noqa: E402  (tools/uci_engine.py: the engine process and "info" lines)
from uci_engine import info_fields  # noqa: E402,F401  (for the tests)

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


def huge_page_mounts(pid="self"):
    """The hugetlbfs mount points that process `pid` sees."""
    with open(f"/proc/{pid}/mounts") as f:
        return [fields[1] for fields in (line.split() for line in f) if fields[2] == "hugetlbfs"]


def free_huge_pages():
    """Free, unreserved 2 MB pages of the machine."""
    base = "/sys/kernel/mm/hugepages/hugepages-2048kB/"
    try:
        with open(base + "free_hugepages") as f, open(base + "resv_hugepages") as g:
            return int(f.read()) - int(g.read())
    except OSError:
        return 0


def machine_grants_huge_pages():
    """A hugetlbfs mount of this machine has free 2 MB pages: a pool's hash
    table then lives there, not in /dev/shm, and the engine says "Large page
    hash" as it makes it."""
    return free_huge_pages() > 0 and bool(huge_page_mounts())


def shared_objects(pid):
    """Like shm_objects, with the engine's files in the hugetlbfs mounts it sees."""
    token = str(pid)
    names = list(shm_objects(pid))
    for point in huge_page_mounts(pid):
        try:
            entries = os.listdir(point)
        except OSError:
            continue
        names += [n for n in entries if n.startswith("TARQ_") and token in n[5:].split("_")]
    return sorted(names)


def default_threads():
    """The default of the "Threads" option, as the engine announces it.
    With more than one, the engine starts with helper processes and keeps
    its transposition table in /dev/shm; with one, in private memory."""
    with Engine() as e:
        e.send("uci")
        line = e.expect("option name Threads", 5.0 * SLOW)
        e.send("quit")
        return int(line.split()[6])  # "option name Threads type spin default N ..."


def timing(what, seconds, target):
    """Prints measured times beside their target and returns their median.
    The target is the figure the engine should meet; a loaded machine can
    miss it without any fault, so tests print it and assert only a bound
    several times larger, which a real fault (a lost or late answer) breaks."""
    over = sum(s > target for s in seconds)
    print(f"timing: {what}: " + ", ".join(f"{s * 1000:.0f}" for s in seconds) +
          f" ms (target {target * 1000:.0f} ms" + (f", {over} over it)" if over else ")"), file=sys.stderr)
    return statistics.median(seconds)


class EngineError(AssertionError):
    """The engine did not answer as expected; the message shows what it said."""


class Engine(uci_engine.UciProcess):
    """A tarq process (or `path` with `args`) whose faults fail the test:
    every one raises EngineError with what was sent and received. `lines`
    holds every line the engine wrote, in order."""

    def __init__(self, args=(), path=None, env=None, cwd=None):
        self.path = path or binary()
        super().__init__([self.path, *args], "engine", env=env, cwd=cwd, keep_lines=True,
                         encoding="latin-1")
        self.sent = []        # the last lines sent, for failure messages

    def readline(self, timeout=5.0):
        """The next line (without newline), or None at the end of output.
        Raises EngineError after `timeout` seconds without a complete line."""
        try:
            return super().readline(timeout)
        except uci_engine.UciTimeout:
            raise EngineError(self._report(f"no complete line within {timeout:.1f} s")) from None

    def expect(self, what, timeout=5.0):
        """Reads lines until one matches and returns it. `what` is a prefix
        string or a predicate on the line. Raises EngineError on timeout or
        when the engine closes its output first."""
        return self.lines_until(what, timeout)[-1]

    def lines_until(self, what, timeout=5.0):
        """The lines up to and including the first one that matches."""
        try:
            return self.read_until(what, timeout)
        except uci_engine.UciError as e:
            raise EngineError(self._report(e.message)) from None

    def send(self, line, end="\n", timeout=10.0):
        """Writes `line` + `end`. While the engine does not take the input,
        its output is read meanwhile, so neither side can block the other."""
        data = (line + end).encode("latin-1") if isinstance(line, str) else line + end.encode()
        self.sent = (self.sent + [data[:200]])[-5:]
        try:
            super().send(line, end, timeout)
        except uci_engine.UciTimeout:
            raise EngineError(self._report(f"engine did not read its input within {timeout:.1f} s")) from None
        except uci_engine.UciClosed:
            raise EngineError(self._report("engine closed its input (it has probably died)")) from None

    def wait_exit(self, timeout=5.0):
        """The exit status (negative: killed by that signal). Raises
        EngineError if the engine is still running after `timeout` seconds.
        Output written meanwhile is kept for reading."""
        status = super().wait_exit(timeout)
        if status is None:
            raise EngineError(self._report(f"still running {timeout:.1f} s after it should have exited"))
        return status

    def signal(self, number):
        self.proc.send_signal(number)

    def close(self):
        """Ends the engine if it still runs and releases the pipes. It first
        gets the end of its input, so it leaves with its own clean-up (its
        named shared memory unlinked); only one that does not leave within
        two seconds is killed."""
        super().close(grace=2.0 * SLOW)

    def _report(self, what):
        last_out = "\n    ".join(self.lines[-10:]) or "(nothing)"
        last_in = "\n    ".join(repr(s) for s in self.sent) or "(nothing)"
        status = self.proc.poll()
        err = self.stderr_text()[-2000:] if status is not None else ""
        return (f"{what}\n  engine {self.path} pid {self.pid}, exit status {status}\n"
                f"  last lines sent:\n    {last_in}\n  last lines received:\n    {last_out}"
                + (f"\n  stderr:\n{err}" if err else ""))
