"""The engine under valgrind's memcheck: a small bench, a short game of
commands (searches, a restart by a Hash change, a new game), and a search
with child processes (followed by valgrind into each child), each with zero
errors reported.

Runs on the 64-bit release build only: the sanitized build has its own
checker, and valgrind on the 32-bit build needs the i386 C library's debug
symbols (libc6-dbg:i386), which this project does not install.
VALGRIND_BENCH_DEPTH sets the bench depth (default 5).
"""

import glob
import os
import re
import shutil
import tempfile
import unittest

from engine import SANITIZED, Engine, binary, is_64bit, shm_objects

VALGRIND = shutil.which("valgrind")
DEPTH = int(os.environ.get("VALGRIND_BENCH_DEPTH", "5"))
# Memcheck runs the engine 20 to 50 times slower.
TIMEOUT = 300.0
# No gdb server: its pipes in $TMPDIR would outlive the child processes
# the master ends with a kill.
MEMCHECK = ["--tool=memcheck", "--vgdb=no", "--error-exitcode=99"]


def memcheck(log, *engine_args):
    """The engine under memcheck, its report in `log`."""
    return Engine(path=VALGRIND, args=[*MEMCHECK, "--track-origins=yes", f"--log-file={log}", binary(), *engine_args])


def xml_errors(path):
    """Errors in one process's XML report. Each error is written as it is
    found, so the count holds for a child the master ended with a kill,
    which leaves no summary."""
    with open(path) as f:
        text = f.read()
    command = re.search(r"<argv>\s*<exe>([^<]*)</exe>(.*?)</argv>", text, re.S)
    args = re.findall(r"<arg>([^<]*)</arg>", command.group(2)) if command else []
    return len(re.findall(r"<error>", text)), args, text


def errors(log):
    with open(log) as f:
        text = f.read()
    found = re.findall(r"ERROR SUMMARY: (\d+) errors", text)
    if not found:
        raise AssertionError(f"no error summary from valgrind:\n{text[-3000:]}")
    return int(found[-1]), text


@unittest.skipIf(SANITIZED, "the sanitized build is checked by its own sanitizers")
@unittest.skipUnless(VALGRIND, "valgrind is not installed (tools/install-deps.sh installs it)")
class MemcheckTest(unittest.TestCase):
    def setUp(self):
        if not is_64bit():
            self.skipTest("valgrind on the 32-bit build needs libc6-dbg:i386")
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "memcheck.log")

    def tearDown(self):
        self.dir.cleanup()

    def check_log(self):
        count, text = errors(self.log)
        print(f"\n  memcheck: {count} errors", end="")
        self.assertEqual(count, 0, text[-5000:])

    def test_bench(self):
        with memcheck(self.log, "bench", str(DEPTH)) as e:
            e.expect("Nodes searched:", TIMEOUT)
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
        self.check_log()

    def test_commands_and_searches(self):
        with memcheck(self.log) as e:
            for command in ["uci", "isready"]:
                e.send(command)
            e.expect("readyok", TIMEOUT)
            e.send("position startpos moves e2e4 e7e5 g1f3")
            e.send("go movetime 2000")
            self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
            e.send("setoption name Hash value 2")
            e.send("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
            e.send("go infinite")
            e.expect("info depth 2", TIMEOUT)
            e.send("isready")
            e.expect("readyok", TIMEOUT)
            e.send("stop")
            e.expect("bestmove", TIMEOUT)
            e.send("ucinewgame")
            e.send("setoption name MultiPV value 2")
            e.send("go depth 4")
            e.expect("bestmove", TIMEOUT)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertEqual(shm_objects(e.pid), [])
        self.check_log()

    def test_search_with_child_processes(self):
        threads = 3
        xml = os.path.join(self.dir.name, "memcheck-%p.xml")
        engine = Engine(path=VALGRIND, args=[*MEMCHECK, "--trace-children=yes", "--xml=yes", f"--xml-file={xml}",
                                             f"--log-file={self.log}.%p", binary()])
        with engine as e:
            e.send("uci")
            e.send(f"setoption name Threads value {threads}")
            e.send("isready")
            e.expect("readyok", TIMEOUT)
            # Children at the lowest priority, each starting under valgrind,
            # may get no processor before a first search on a small, busy
            # machine is over: search again (from a cleared table) until
            # every child has joined, a few times at most.
            for _ in range(6):
                e.send("ucinewgame")
                e.send("position startpos moves e2e4 e7e5 g1f3 b8c6")
                e.send("go depth 9")
                e.expect("bestmove", TIMEOUT)
                e.send("pool")
                pool = [e.expect(f"info string pool process {i} ", TIMEOUT) for i in range(threads)]
                if all(int(re.search(r" joins (\d+)", line).group(1)) > 0 for line in pool[1:]):
                    break
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertEqual(shm_objects(e.pid), [])
        # Every child took part in the search (joined a split point of another).
        for line in pool[1:]:
            self.assertGreater(int(re.search(r" joins (\d+)", line).group(1)), 0, pool)
        reports = [xml_errors(path) for path in sorted(glob.glob(xml.replace("%p", "*")))]
        children = [args for _, args, _ in reports if args[:1] == ["child"]]
        self.assertGreaterEqual(len(children), threads - 1, [args for _, args, _ in reports])
        total = sum(count for count, _, _ in reports)
        print(f"\n  memcheck: {total} errors in {len(reports)} processes ({len(children)} children)", end="")
        for count, args, text in reports:
            self.assertEqual(count, 0, f"{args}:\n{text[-5000:]}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
