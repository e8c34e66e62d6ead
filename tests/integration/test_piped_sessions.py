"""Sessions piped in whole, as scripts and first-time users send them: every
line is already waiting when the engine starts, so the search's first look
at its input reads all that follows the "go". A "quit" or the end of input
then stops the search, which still prints its final report and best move
before the engine ends; "position" and "go" during a search are refused
with a message. The helper processes end and the named objects go with
the engine.
"""

import re
import subprocess
import time
import unittest

from engine import SLOW, Engine, binary, shm_objects
from test_parallel import children

TIMEOUT = 20.0 * SLOW

FINAL = (r"info nodes \d+ score (cp -?\d+|mate -?\d+)( lowerbound| upperbound)? depth \d+ seldepth \d+ time \d+"
         r" nps \d+ tbhits \d+ hashfull \d+"
         r"( pv [a-h1-8qrbn ]+)?")
BEST = r"bestmove [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?)?"
READY = "readyok"


def refused(command):
    return f"info string {command} ignored while searching; send stop first"


THREE = ["setoption name Threads value 3", "isready"]

# (what, the lines piped in, the lines the engine must answer, in order).
# Progress lines (info depth, info currmove), the banner and the "uci"
# identification are not answers.
SESSIONS = [
    ("a search, then quit", ["uci", "isready", "position startpos moves e2e4", "go depth 10", "quit"],
     ["uciok", READY, FINAL, BEST]),
    ("a search, then the end of input", ["position startpos moves e2e4", "go depth 10"], [FINAL, BEST]),
    ("go infinite, then quit", ["position startpos", "go infinite", "quit"], [FINAL, BEST]),
    ("go infinite, then the end of input", ["position startpos", "go infinite"], [FINAL, BEST]),
    ("go ponder, then quit", ["setoption name Ponder value true", "position startpos moves e2e4",
                              "go ponder wtime 60000 btime 60000", "quit"], [FINAL, BEST]),
    ("go infinite with helpers, then quit", THREE + ["position startpos", "go infinite", "quit"],
     [READY, FINAL, BEST]),
    ("go infinite with helpers, then the end of input", THREE + ["position startpos", "go infinite"],
     [READY, FINAL, BEST]),
    ("a search with helpers, then quit", THREE + ["position startpos moves e2e4", "go depth 20", "quit"],
     [READY, FINAL, BEST]),
    ("position and go during a search",
     ["position startpos", "go depth 5", "position startpos moves e2e4", "go depth 5", "quit"],
     [refused("position"), refused("go"), FINAL, BEST]),
    ("go during a search, isready between",
     ["go depth 1", "isready", "go depth 1", "isready", "go depth 1", "isready"],
     [READY, refused("go"), READY, refused("go"), READY, FINAL, BEST]),
]


def answers(lines):
    return [l for l in lines if l and not l.startswith(("info depth", "info currmove", "id ", "option ", "Tarq II",
                                                        "Large page hash"))]


def assert_answers(test, got, expected, what):
    test.assertEqual(len(got), len(expected), f"{what}: answered\n  " + "\n  ".join(got))
    for line, pattern in zip(got, expected):
        test.assertRegex(line, "^" + (pattern if pattern in (FINAL, BEST) else re.escape(pattern)) + "$", what)


def assert_gone(test, pid, what):
    """No helper process and no named object of the master `pid` is left."""
    deadline = time.monotonic() + 5 * SLOW
    while children(pid)[0] and time.monotonic() < deadline:
        time.sleep(0.05)
    test.assertEqual(children(pid)[0], {}, f"{what}: helper processes left")
    test.assertEqual(shm_objects(pid), [], f"{what}: named objects left")


def finish_infinite_search(e):
    """An infinite search that has ended: in a mate in one all 63 iterations
    take a few milliseconds, and then the search waits, silent, for what
    ends it. It has ended when "d", refused during a search, prints the
    board."""
    e.send("position fen 7k/8/6QK/8/8/8/8/8 w - - 0 1")
    e.send("go infinite")
    e.expect("info depth 63 seldepth", TIMEOUT)
    deadline = time.monotonic() + TIMEOUT
    while True:
        e.send("d")
        if e.expect(lambda l: l.startswith("Fen:") or l == refused("d"), TIMEOUT).startswith("Fen:"):
            return
        if time.monotonic() > deadline:
            raise AssertionError("the search did not end after its last iteration")
        time.sleep(0.05)


class PipedSessionTest(unittest.TestCase):
    def test_sessions(self):
        for what, sent, expected in SESSIONS:
            with self.subTest(what):
                # One write: the whole session is in the pipe before the
                # engine reads its first line.
                proc = subprocess.Popen([binary()], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, encoding="latin-1")
                try:
                    out, err = proc.communicate("".join(l + "\n" for l in sent), timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    out, err = proc.communicate()
                    self.fail(f"{what}: still running after {TIMEOUT:.0f} s; it said\n{out[-2000:]}")
                self.assertEqual(proc.returncode, 0, f"{what}: {err[-2000:]}")
                assert_answers(self, answers(out.splitlines()), expected, what)
                assert_gone(self, proc.pid, what)

    def test_a_finished_infinite_search_answers_quit_or_the_end_of_input(self):
        for finish in ("quit", "end of input"):
            with self.subTest(finish), Engine() as e:
                finish_infinite_search(e)
                e.send("isready")
                e.expect(READY, TIMEOUT)
                e.send("quit") if finish == "quit" else e.close_input()
                self.assertEqual(e.wait_exit(TIMEOUT), 0)
                while e.readline(TIMEOUT) is not None:
                    pass
                tail = answers(e.lines[e.lines.index(READY) + 1:])
                assert_answers(self, tail, [FINAL, BEST], finish)
                self.assertIn(" score mate 1 depth 63 ", tail[0])

    def test_a_finished_infinite_search_takes_position_and_go(self):
        # The search is over: the commands act, with no refusal.
        with Engine() as e:
            finish_infinite_search(e)
            e.send("position startpos moves e2e4")
            e.send("go depth 3")
            lines = e.lines_until("bestmove", TIMEOUT)
            self.assertFalse([l for l in lines if "ignored while searching" in l], lines)
            self.assertRegex(lines[-2], "^" + FINAL + "$")
            self.assertIn(" depth 3 ", lines[-2])
            self.assertIn(lines[-1][10], "78", "the best move is not Black's")


if __name__ == "__main__":
    unittest.main(verbosity=2)
