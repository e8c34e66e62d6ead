"""Forced mates in two to four moves, found by a fixed-depth search.

The positions come from games; an independent engine confirmed each mate
length. A search to depth 12 must report the exact mate distance in its last
line (a shorter mate would be a wrong score, a longer one a missed mate),
and play the line's first move.

The same positions played out to the mate, one search per move with the
tables of the searches before it, as an interface analyses a game: every
report's distance counts from the position searched, as Debian's stockfish
counts it."""

import re
import unittest

from engine import SLOW, Engine
from uci_engine import UciProcess, find_engine

DEPTH = 12

# (moves to mate, position)
MATES = [
    (2, "2b5/1r1k1p1R/1p2p3/pP1pP3/P2P4/5QP1/3N1P2/RB2K3 w - - 3 27"),
    (2, "8/kB1b4/1p6/p7/P2b3p/1P5P/3p1PP1/1K6 b - - 1 45"),
    (2, "8/2k2q2/2P5/1P5p/1K6/8/1P4q1/8 b - - 1 59"),
    (3, "8/p1pk4/n3p3/1p6/3Pq3/2P5/3B3r/2K5 b - - 1 38"),
    (4, "q6r/6pp/4Qn1k/p3N3/7n/5P2/P2rB1PP/R1B2K1R w - - 5 35"),
    (2, "1n2kb1r/7p/1p6/4pb1p/2p2P2/8/2r5/1K6 b k - 3 40"),
    (3, "rn3kn1/3ppp1r/pp4b1/q2P2P1/2P2b2/P4P2/4B1P1/3Q1K2 b - - 0 21"),
    (3, "2r1k1nr/pp1bbpp1/2P1p3/2p1p3/1P6/N4NPp/P1P2P1P/R1BQK2R w KQk - 1 14"),
    (4, "8/p5b1/3k3p/1R2R3/3BBP2/8/8/5K2 w - - 5 39"),
    (3, "2rnk2r/p4p1p/6pP/Pp6/1K1P4/3Pq2P/1P3b2/1RB5 b k - 2 22"),
    (2, "8/4nppp/1k6/1P2p2P/2q1P3/5K2/3r1P1P/2r5 b - - 0 23"),
    (4, "r4knr/1R4p1/8/3p2p1/3q4/2NB3P/3KQp2/2B1R3 w - - 1 30"),
    (2, "r6r/2B4p/1pQb1p2/2nBk3/p5P1/8/PP3P2/2RK3R w - - 1 28"),
    (3, "1Q5R/8/2k5/P3p3/3n4/3PK3/8/8 w - - 0 58"),
    (2, "4kb2/R3p1p1/1p3p2/p2Pn3/8/1P1n4/P4r1P/6K1 b - - 5 38"),
    (2, "r1b4r/1p3k1p/4p2p/pq6/2Npp2P/1Pb5/n4PP1/1K1R1R2 b - - 1 19"),
    (2, "5r2/p2n4/6p1/1P6/3k4/8/P3Kp2/8 b - - 1 45"),
    (4, "1r2k3/n1pp4/pN5p/8/B7/PPbPP3/4Kn1q/1RB5 b - - 2 28"),
    (4, "r6r/5k1p/2b3pP/4p3/5p2/8/7K/8 b - - 2 59"),
    (3, "6Q1/7P/3p4/2pB1k2/p1N5/P3K3/8/8 w - - 1 51"),
    (3, "1n2k2r/1b3p2/2p1pn1p/4r2P/P4pq1/6R1/5P2/6K1 b - - 1 31"),
    (3, "r3kb1r/p2ppp1p/5n2/q3P2p/5P2/nP2p1K1/3N2PP/R4b1R b kq - 2 16"),
    (2, "3k4/7Q/4RK2/P7/2B5/8/1PP5/8 w - - 3 71"),
]

SCORE = re.compile(r"\bscore (cp|mate) (-?\d+)( upperbound| lowerbound)?")


def reports(lines):
    """(score kind, number, bound, line) of the lines that give a search's
    result: those with a principal variation, and the closing "info nodes"."""
    out = []
    for line in lines:
        m = SCORE.search(line)
        if m and (" pv " in line or line.startswith("info nodes")):
            out.append((m.group(1), int(m.group(2)), bool(m.group(3)), line))
    return out


class Oracle:
    """stockfish's mate distance for a position. With one line it can miss
    a shorter mate behind a longer one (it does in one of the positions
    below); with three lines searched at full width it has found each."""

    def __init__(self):
        path = find_engine("stockfish")
        if not path:
            raise AssertionError("stockfish is missing: tools/install-deps.sh installs it")
        self.engine = UciProcess([path], "stockfish")
        self.engine.send("setoption name MultiPV value 3")

    def mate(self, position):
        self.engine.send("ucinewgame")
        self.engine.send(position)
        self.engine.send("go depth 24")
        first = [l for l in self.engine.read_until("bestmove", 120) if " multipv 1 " in l]
        m = SCORE.search(first[-1])
        assert m and m.group(1) == "mate", first[-1:]
        return int(m.group(2))

    def close(self):
        self.engine.quit(5)
        self.engine.close()



class MateTest(unittest.TestCase):
    def test_mates_are_found_with_their_distance(self):
        # One process, and a pool, whose root moves after the first are
        # searched by the helpers: the mate a helper finds is the engine's.
        self.assertGreaterEqual(len(MATES), 20)
        for threads in (1, 4):
            with Engine() as e:
                e.send(f"setoption name Threads value {threads}")
                for n, fen in MATES:
                    e.send("ucinewgame")
                    e.send(f"position fen {fen}")
                    e.send(f"go depth {DEPTH}")
                    lines = e.lines_until("bestmove", 60 * SLOW)
                    last = [m for l in lines if (m := re.match(r"info depth \d+ .*score (\S+ -?\d+).* pv (\S+)", l))]
                    with self.subTest(threads=threads, fen=fen):
                        self.assertTrue(last, lines[-3:])
                        self.assertEqual(last[-1].group(1), f"mate {n}")
                        self.assertEqual(lines[-1].split()[1], last[-1].group(2), "bestmove is the line's first move")
                e.send("quit")
                self.assertEqual(e.wait_exit(10), 0)


class MateSequenceTest(unittest.TestCase):
    def test_every_report_counts_the_mate_from_its_own_root(self):
        oracle = Oracle()
        self.addCleanup(oracle.close)
        expected = {}  # position command -> stockfish's distance
        for threads in (1, 3):
            with Engine() as e:
                e.send(f"setoption name Threads value {threads}")
                for n, fen in MATES:
                    e.send("ucinewgame")
                    moves = []
                    # The engine plays both sides, each search after the
                    # previous one's: from the second on, the tables hold
                    # the line found so far; the last is the mating move.
                    for ply in range(2 * n - 1):
                        position = f"position fen {fen}" + (" moves " + " ".join(moves) if moves else "")
                        if position not in expected:
                            expected[position] = oracle.mate(position)
                        distance = expected[position]
                        e.send(position)
                        e.send(f"go depth {DEPTH}")
                        lines = e.lines_until("bestmove", 60 * SLOW)
                        found = reports(lines)
                        with self.subTest(threads=threads, position=position):
                            self.assertTrue(found, lines[-3:])
                            # A fresh search may see a longer mate at its
                            # first iterations, never a shorter one; it ends
                            # with the true distance. A search that starts
                            # from the tables starts with it.
                            exact = [(kind, k, line) for kind, k, bound, line in found if not bound]
                            checked = exact if ply else exact[-2:]
                            for kind, k, line in checked:
                                self.assertEqual((kind, k), ("mate", distance), line)
                            for kind, k, line in exact:
                                if kind == "mate":
                                    self.assertGreaterEqual(abs(k), abs(distance), line)
                        moves.append(lines[-1].split()[1])
                e.send("quit")
                self.assertEqual(e.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
