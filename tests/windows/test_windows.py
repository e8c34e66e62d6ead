"""The Windows engine under Wine: its imports, the UCI handshake, the bench
signature against the Linux build, a timed search that answers "isready"
and "stop" while it runs, a search that input it cannot peek at does not
hold up, a parallel search with four processes, and no child process left
after "quit" or after the master was killed.

The engine runs in a fresh Wine prefix of this test's own. Searches that
take commands during the search run through pipe_driver.exe, which gives the
engine pipes made on the Windows side (as a Windows interface does): under
Wine a pipe that comes from Linux cannot be peeked. Without the Wine loader
the module is skipped with a message that ctest reports as a skip.

Environment (set by ctest in a Windows build directory): TARQ_BIN (tarq.exe),
TARQ_PIPE_DRIVER (pipe_driver.exe), TARQ_WINE (the loader for the build's
width); TARQ_REFERENCE, the Linux engine whose bench count must be the same,
defaults to build/tarq of this tree."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from engine import Engine  # noqa: E402

SKIPPED = "windows tests skipped:"
EXE = os.environ.get("TARQ_BIN", "")
DRIVER = os.environ.get("TARQ_PIPE_DRIVER", "")
WINE = os.environ.get("TARQ_WINE", "/usr/lib/wine/wine64")
REFERENCE = os.environ.get("TARQ_REFERENCE", os.path.join(ROOT, "build", "tarq"))
BENCH_DEPTH = "9"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"
TIMEOUT = 20.0  # Wine and a shared machine are slow to start a process

SCRATCH = PREFIX = None
ENV = None


def setUpModule():
    global SCRATCH, PREFIX, ENV
    if not EXE or not DRIVER:
        raise RuntimeError("TARQ_BIN and TARQ_PIPE_DRIVER must be set: run through ctest in a Windows build directory")
    if shutil.which(WINE) is None:
        print(f"{SKIPPED} the Wine loader {WINE} is not installed (tools/install-deps.sh installs it)", flush=True)
        raise unittest.SkipTest(f"no {WINE}")
    # The prefix and a TMPDIR for the Wine server, whose lock folder there
    # outlives it, in one scratch folder.
    SCRATCH = tempfile.mkdtemp(prefix="tarq-wine.")
    PREFIX = os.path.join(SCRATCH, "prefix")
    os.mkdir(os.path.join(SCRATCH, "tmp"))
    ENV = dict(os.environ, WINEPREFIX=PREFIX, TMPDIR=os.path.join(SCRATCH, "tmp"), WINEDEBUG="-all")
    # The first program of a prefix sets it up, which takes several seconds.
    start = time.monotonic()
    subprocess.run([WINE, "cmd.exe", "/c", "exit 0"], env=ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
    print(f"Wine prefix {PREFIX} set up in {time.monotonic() - start:.1f} s", flush=True)


def tearDownModule():
    if SCRATCH:
        subprocess.run(["wineserver", "-k"], env=ENV, stderr=subprocess.DEVNULL)
        shutil.rmtree(SCRATCH, ignore_errors=True)


def is_64bit(path):
    """The machine field of the program's PE header."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    assert data[:2] == b"MZ" and data[pe:pe + 4] == b"PE\0\0", f"{path} is not a Windows program"
    return int.from_bytes(data[pe + 4:pe + 6], "little") == 0x8664


def banner():
    return "Tarq II x64" if is_64bit(EXE) else "Tarq II"


def driven(*args):
    """The engine on pipes made by the Windows-side driver."""
    return Engine(path=WINE, args=[DRIVER, EXE, *args], env=ENV)


def direct(*args):
    """The engine with Linux pipes as its standard input and output."""
    return Engine(path=WINE, args=[EXE, *args], env=ENV)


def prefix_processes():
    """(Linux pid, command line) of every process running in this test's
    Wine prefix."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        if f"WINEPREFIX={PREFIX}".encode() in environ:
            found.append((int(entry), cmdline))
    return found


def engine_children():
    """Command lines of the engine's child processes in the prefix; a child
    runs as " child <master pid> <index>"."""
    return [c for _, c in prefix_processes() if re.fullmatch(r"child \d+ \d+", c)]


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def ready(e, timeout=TIMEOUT):
    e.send("isready")
    e.expect("readyok", timeout)


def start_timed_search(e, movetime_ms):
    """Starts a search of the middlegame with a fixed time; returns when it
    started."""
    ready(e)
    e.send(f"position fen {MIDDLEGAME}")
    start = time.monotonic()
    e.send(f"go movetime {movetime_ms}")
    return start


def legal_moves(fen):
    """The legal moves of the position, from stockfish's perft."""
    stockfish = shutil.which("stockfish") or "/usr/games/stockfish"
    out = subprocess.run([stockfish], input=f"position fen {fen}\ngo perft 1\nquit\n", capture_output=True,
                         text=True, timeout=60).stdout
    moves = set(re.findall(r"^([a-h][1-8][a-h][1-8][qrbn]?): 1$", out, re.M))
    assert moves, out
    return moves


def pool_report(e, processes):
    """The counters of the "pool" command, one dictionary per process."""
    e.send("pool")
    last = f"info string pool process {processes - 1} "
    lines = e.lines_until(lambda l: l.startswith(last), TIMEOUT)
    report = [l for l in lines if l.startswith("info string pool process ")]
    print("pool: " + " | ".join(l[len("info string pool "):] for l in report), flush=True)
    counters = [dict(zip(l.split()[5::2], map(int, l.split()[6::2]))) for l in report]
    assert len(counters) == processes, report
    return counters


def bench_nodes(command):
    out = subprocess.run(command, capture_output=True, text=True, env=ENV, stdin=subprocess.DEVNULL, timeout=600)
    assert out.returncode == 0, (command, out.returncode, out.stderr[-2000:])
    total = re.search(r"^Nodes searched: (\d+)\r?$", out.stdout, re.M)
    assert total, out.stdout[-2000:]
    return int(total.group(1)), re.findall(r"^Position \d+: (\d+) nodes\r?$", out.stdout, re.M)


class WindowsEngineTest(unittest.TestCase):
    def setUp(self):
        self.assertEqual(engine_children(), [], "child processes left by an earlier test")

    def test_links_only_the_system_libraries(self):
        objdump = ("x86_64" if is_64bit(EXE) else "i686") + "-w64-mingw32-objdump"
        if shutil.which(objdump) is None:
            self.skipTest(f"no {objdump}")
        headers = subprocess.run([objdump, "-p", EXE], capture_output=True, text=True, check=True).stdout
        self.assertEqual(sorted(re.findall(r"DLL Name: (\S+)", headers)), ["KERNEL32.dll", "msvcrt.dll"])

    def test_handshake_and_raw_line_ends(self):
        # Output is written raw: "\n" must not reach the interface as "\r\n".
        out = subprocess.run([WINE, EXE], input=b"uci\nisready\nquit\n", capture_output=True, env=ENV,
                             timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr[-2000:])
        self.assertNotIn(b"\r", out.stdout)
        lines = out.stdout.decode().split("\n")
        self.assertEqual(lines[0], banner())
        self.assertEqual(lines[1], "id name " + banner())
        self.assertIn("uciok", lines)
        self.assertEqual(lines[-2:], ["readyok", ""])
        threads = next(l for l in lines if l.startswith("option name Threads "))
        self.assertRegex(threads, r"^option name Threads type spin default \d+ min 1 max \d+$")

        with driven() as e:
            self.assertEqual(e.readline(TIMEOUT), banner())
            e.send("uci")
            e.expect("uciok", TIMEOUT)
            ready(e)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_bench_equals_the_linux_build(self):
        nodes = bench_nodes([WINE, EXE, "bench", BENCH_DEPTH])
        self.assertGreater(nodes[0], 10000)
        self.assertEqual(len(nodes[1]), 30)
        self.assertEqual(bench_nodes([WINE, EXE, "bench", BENCH_DEPTH, "soft"]), nodes,
                         "the software population count differs")
        if not os.path.exists(REFERENCE):
            self.skipTest(f"no Linux engine at {REFERENCE} to compare with (make builds it)")
        self.assertEqual(bench_nodes([REFERENCE, "bench", BENCH_DEPTH]), nodes, f"{EXE} differs from {REFERENCE}")
        print(f"bench {BENCH_DEPTH}: {nodes[0]} nodes, as the Linux build", flush=True)

    def test_tablebases_probe_and_rank_the_root(self):
        # Wine shows the Linux root as drive Z:; ';' separates folders here.
        tables = "Z:" + os.path.join(ROOT, "tests", "data", "syzygy").replace("/", "\\")
        script = (f"setoption name Threads value 2\nsetoption name SyzygyPath value C:\\nowhere;{tables}\nisready\n"
                  "position fen 8/8/8/8/4r2K/6Q1/8/7k w - - 0 1\ntbprobe\ngo depth 8\n")
        out = subprocess.run([WINE, EXE], input=script.encode(), capture_output=True, env=ENV, timeout=TIMEOUT)
        lines = out.stdout.decode().split("\n")
        self.assertIn(f"info string found 35 tablebases with up to 4 men in {tables}", lines)
        self.assertTrue(any("C:\\nowhere cannot be opened" in l for l in lines), lines[:8])
        self.assertIn("info string tbprobe wdl win dtz 25 rootwdl win", lines)
        best = [l for l in lines if l.startswith("bestmove")]
        self.assertTrue(best and best[0].split()[1] in ("h4g5", "h4h5"), lines[-4:])
        hits = [int(m.group(1)) for m in (re.search(r" tbhits (\d+)", l) for l in lines) if m]
        self.assertTrue(hits and hits[-1] > 0, lines[-4:])

    # The pipe peek sees commands while the search runs.
    def test_timed_search_answers_isready_and_stop_while_it_runs(self):
        with driven() as e:
            start = start_timed_search(e, 2000)
            time.sleep(0.3)
            e.send("isready")
            lines = e.lines_until(lambda l: l in ("readyok", "bestmove") or l.startswith("bestmove "), TIMEOUT)
            answered = time.monotonic() - start
            self.assertEqual(lines[-1], "readyok", "isready was not answered during the search")
            e.expect("bestmove", TIMEOUT)
            elapsed = time.monotonic() - start
            print(f"readyok after {answered:.2f} s, bestmove of movetime 2000 after {elapsed:.2f} s", flush=True)
            self.assertGreater(elapsed, 1.9)
            self.assertLess(elapsed, 2.0 + 3.0, "movetime was not kept")

            e.send("go infinite")
            time.sleep(0.5)
            stopped = time.monotonic()
            e.send("stop")
            e.expect("bestmove", TIMEOUT)
            print(f"bestmove {time.monotonic() - stopped:.2f} s after stop", flush=True)
            self.assertLess(time.monotonic() - stopped, 3.0, "stop was not seen during the search")

            # An interface that goes away breaks the pipe: that counts as
            # input, and the engine ends at once.
            e.send("go infinite")
            time.sleep(0.5)
            e.close_input()
            self.assertEqual(e.wait_exit(TIMEOUT), 0)

    # Standard input from Linux cannot be peeked under Wine: the engine must
    # not wait for a line in the middle of a timed search.
    def test_input_that_cannot_be_peeked_does_not_hold_up_a_search(self):
        with direct() as e:
            start = start_timed_search(e, 1000)
            e.expect("bestmove", TIMEOUT)
            elapsed = time.monotonic() - start
            print(f"bestmove of movetime 1000 on a Linux pipe after {elapsed:.2f} s", flush=True)
            self.assertLess(elapsed, 1.0 + 3.0)
            ready(e)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_parallel_search_with_four_processes(self):
        with driven() as e:
            e.send("setoption name Threads value 4")
            ready(e)
            self.assertTrue(wait_for(lambda: len(engine_children()) == 3, TIMEOUT), engine_children())
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go depth 16")
            lines = e.lines_until("bestmove", 120)
            move = lines[-1].split()[1]
            self.assertIn(move, legal_moves(MIDDLEGAME), lines[-3:])
            joins = [c["joins"] for c in pool_report(e, 4)[1:]]
            self.assertGreater(sum(joins), 0, "no child took part in the search")
            # Fewer processes: the children are ended and one is started anew.
            e.send("setoption name Threads value 2")
            ready(e)
            self.assertTrue(wait_for(lambda: len(engine_children()) == 1, TIMEOUT), engine_children())
            e.send("position startpos moves e2e4 c7c5")
            e.send("go depth 12")
            move = e.lines_until("bestmove", 120)[-1].split()[1]
            self.assertIn(move, legal_moves("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2"))
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
        self.assertTrue(wait_for(lambda: engine_children() == [], 10), engine_children())

    # However the master ends, the job object ends its children with it.
    # The children must be past their start-up first: one that has not yet
    # opened the master's shared objects would end by itself.
    def test_killed_master_takes_its_children(self):
        with direct() as e:
            e.send("setoption name Threads value 3")
            ready(e)
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go movetime 1500")
            e.expect("bestmove", TIMEOUT)
            for child in pool_report(e, 3)[1:]:
                self.assertTrue(child["joins"] or child["idle_us"], f"a child never came to help: {child}")
            self.assertEqual(len(engine_children()), 2, engine_children())
            e.proc.send_signal(signal.SIGKILL)
            e.proc.wait(TIMEOUT)
            self.assertTrue(wait_for(lambda: engine_children() == [], 10), engine_children())

if __name__ == "__main__":
    unittest.main()
