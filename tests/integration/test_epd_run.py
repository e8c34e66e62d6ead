"""What an EPD run leaves behind: the searches after it report as usual, and
a new game or "Clear Hash" after it starts from really empty tables."""

import os
import re
import tempfile
import unittest

from engine import SLOW, Engine

TIMEOUT = 20.0 * SLOW
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"


def search_nodes(e, depth=5):
    """Node count of a fixed-depth search of the start position."""
    e.send("position startpos")
    e.send(f"go depth {depth}")
    lines = e.lines_until("bestmove", TIMEOUT)
    return int(re.match(r"info nodes (\d+)", lines[-2]).group(1)), lines


class EpdRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write_epd(self, *fens):
        with open(os.path.join(self.dir.name, "op.epd"), "w") as f:
            f.writelines(fen + " bm e2e4;\n" for fen in fens)

    def run_epd(self, e, positions, ms=300):
        e.send(f"epd {ms}")
        if positions:
            e.expect(f"Position {positions}:", TIMEOUT)
        else:
            e.expect("Empty file", TIMEOUT)

    def test_searches_after_a_run_report(self):
        for fens in [(START, MIDDLEGAME), ()]:
            with self.subTest(positions=len(fens)):
                self.write_epd(*fens)
                with Engine(cwd=self.dir.name) as e:
                    self.run_epd(e, len(fens))
                    _, lines = search_nodes(e, 3)
                    self.assertTrue(any(l.startswith("info depth ") for l in lines), lines)
                    self.assertTrue(lines[-2].startswith("info nodes "), lines)
                    self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8]")

    def test_new_game_after_a_run_starts_from_empty_tables(self):
        # A search from empty tables is the same as in a fresh engine; an
        # entry left by the run (the start position is in the file) would
        # answer it at once instead. One search process: a pool's count at a
        # fixed depth is not fixed (the root split point gives the root
        # moves after the first to the helpers, however shallow the search).
        self.write_epd(START, MIDDLEGAME)
        one = "setoption name Threads value 1"
        cases = [([one], "ucinewgame"), ([one], "setoption name Clear Hash"),
                 ([one, "setoption name Hash value 16"], "ucinewgame"),
                 ([one, "setoption name Large memory pages value false"], "setoption name Clear Hash")]
        for options, clear in cases:
            with self.subTest(options=options, clear=clear):
                with Engine(cwd=self.dir.name) as fresh:
                    for option in options:
                        fresh.send(option)
                    expected, _ = search_nodes(fresh, 4)
                with Engine(cwd=self.dir.name) as e:
                    for option in options:
                        e.send(option)
                    self.run_epd(e, 2)
                    e.send(clear)
                    nodes, lines = search_nodes(e, 4)
                    self.assertEqual(nodes, expected, lines[-2:])


if __name__ == "__main__":
    unittest.main()
