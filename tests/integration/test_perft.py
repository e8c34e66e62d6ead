"""Perft of tarq against Debian's stockfish, root move by root move.

Both engines count the legal move tree ("perft N", stockfish's "go perft
N") of the same positions in the same run, and every root move's count must
agree: the six standard perft positions at depths of 10^7 leaves or more,
positions from random legal games (the games are played with stockfish's
own move lists, so they do not depend on tarq), and the positions of the
project's tests/data/perft-suite.epd (public perft counts) against their
stored counts.

Chess960 too, both engines with UCI_Chess960 (castling as the king taking
its rook): the 960 start positions of tests/data/frc-openings.epd, positions
of random games from random start positions that castle whenever a coin says
so, and a table of castling cases, each with the castling moves it must have.

TARQ_PERFT_DEEP=1 (make perft-deep) goes deeper everywhere. Sanitized
builds run the same code on smaller trees.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import threading
import unittest

from engine import SANITIZED, binary

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import chesspos  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = os.path.join(HERE, "..", "data", "perft-suite.epd")
FRC = os.path.join(HERE, "..", "data", "frc-openings.epd")
CHESS960 = ["setoption name UCI_Chess960 value true"]
DEEP = os.environ.get("TARQ_PERFT_DEEP") == "1"

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
# (FEN, depth, depth for sanitized builds, depth for the deep run)
STANDARD = [
    (START, 6, 5, 7),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 4, 6),
    ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 6, 8),
    ("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 5, 6),
    ("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 4, 6),
    ("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 4, 6),
]

DIVIDE = re.compile(r"^([a-h][1-8][a-h][1-8][qrbn]?): (\d+)$")
NODES = re.compile(r"^Nodes searched: (\d+)$")


def find_stockfish():
    return shutil.which("stockfish") or next(
        (p for p in ("/usr/games/stockfish", "/usr/bin/stockfish") if os.path.exists(p)), None)


class Counter:
    """A UCI engine answering perft requests through a pipe; both engines
    print one "move: count" line per root move and then "Nodes searched"."""

    def __init__(self, argv, command, setup=()):
        self.command = command
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        for line in setup:
            self.proc.stdin.write(line + "\n")

    def divide(self, fen, depth, moves=()):
        tail = " moves " + " ".join(moves) if moves else ""
        self.proc.stdin.write(f"position fen {fen}{tail}\n{self.command} {depth}\n")
        self.proc.stdin.flush()
        moves = {}
        for line in self.proc.stdout:
            line = line.strip()
            m = DIVIDE.match(line)
            if m:
                moves[m.group(1)] = int(m.group(2))
                continue
            m = NODES.match(line)
            if m:
                return moves, int(m.group(1))
        raise AssertionError(f"{self.command} {depth} on {fen}: the engine stopped answering")

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(30)
        self.proc.stdout.close()


def divide_all(counter, jobs, out):
    out.extend(counter.divide(fen, depth) for fen, depth in jobs)


def random_positions(stockfish, count, seed):
    """FENs of every 7th position of random legal games of 20 to 160 plies,
    the moves drawn from stockfish's perft 1 list."""
    rng = random.Random(seed)
    fens = []
    while len(fens) < count:
        moves = []
        for ply in range(rng.randrange(20, 160)):
            legal = list(stockfish.divide(START, 1, moves)[0])
            if not legal:
                break
            moves.append(rng.choice(legal))
            if ply % 7 == 6:
                fens.append(moves[:])
    return [fen_of(stockfish, START, moves) for moves in fens[:count]]


def castles(fen, legal):
    """The castling moves of a Chess960 move list: the king taking its own rook."""
    board = chesspos.Position.from_fen(fen).board
    return [m for m in legal if board[chesspos.square(m[:2])] in "Kk" and board[chesspos.square(m[2:4])] ==
            ("R" if board[chesspos.square(m[:2])] == "K" else "r")]


def random_chess960_positions(stockfish, starts, count, seed):
    """FENs from random games of 10 to 80 plies from random start positions
    (stockfish in Chess960 mode): every 5th position, and every position in
    which a castling move is legal; such a move is then played half the
    time. Also returns how many of them can castle."""
    rng = random.Random(seed)
    found, can_castle = [], []
    while len(found) < count:
        start, moves = rng.choice(starts), []
        for ply in range(rng.randrange(10, 80)):
            legal = list(stockfish.divide(start, 1, moves)[0])
            if not legal:
                break
            position = fen_of(stockfish, start, moves)
            castling = castles(position, legal)
            if castling or ply % 5 == 4:
                found.append(position)
                can_castle.append(bool(castling))
            moves.append(rng.choice(castling) if castling and rng.random() < 0.5 else rng.choice(legal))
    return found[:count], sum(can_castle[:count])


def fen_of(stockfish, start, moves):
    sf = stockfish.proc
    sf.stdin.write(f"position fen {start} moves {' '.join(moves)}\nd\n")
    sf.stdin.flush()
    fen = None
    for line in sf.stdout:
        if line.startswith("Fen: "):
            fen = line[5:].strip()
        elif line.startswith("Checkers:") and fen:  # the last line of "d"
            return fen
    raise AssertionError("stockfish did not print the position")


class PerftTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        path = find_stockfish()
        if not path:
            raise AssertionError("stockfish is missing: tools/install-deps.sh installs it")
        cls.stockfish_path = path

    def compare(self, jobs, setup=()):
        """Runs every (fen, depth) in both engines at the same time and
        checks that the root moves and their counts agree."""
        tarq = Counter([binary()], "perft", setup)
        stockfish = Counter([self.stockfish_path], "go perft", setup)
        ours, theirs = [], []
        threads = [threading.Thread(target=divide_all, args=(tarq, jobs, ours)),
                   threading.Thread(target=divide_all, args=(stockfish, jobs, theirs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        tarq.close()
        stockfish.close()
        self.assertEqual(len(ours), len(jobs), "tarq did not answer every perft")
        self.assertEqual(len(theirs), len(jobs), "stockfish did not answer every perft")
        for (fen, depth), (our_moves, our_total), (sf_moves, sf_total) in zip(jobs, ours, theirs):
            with self.subTest(fen=fen, depth=depth):
                self.assertEqual(our_moves, sf_moves)
                self.assertEqual(our_total, sf_total)
                self.assertEqual(our_total, sum(our_moves.values()))
        return [total for _, total in ours]

    def test_standard_positions(self):
        column = 3 if DEEP else 2 if SANITIZED else 1
        jobs = [(entry[0], entry[column]) for entry in STANDARD]
        totals = self.compare(jobs)
        if not SANITIZED:
            for (fen, depth), total in zip(jobs, totals):
                self.assertGreaterEqual(total, 10**7, f"{fen} at depth {depth} is too small a tree")

    def test_random_game_positions(self):
        count = 600 if DEEP else 300
        stockfish = Counter([self.stockfish_path], "go perft")
        try:
            fens = random_positions(stockfish, count, seed=20261222)
        finally:
            stockfish.close()
        self.assertEqual(len(fens), count)
        # Depth 4 for every fourth position, 3 for the others.
        jobs = [(fen, 4 if i % 4 == 0 else 3) for i, fen in enumerate(fens)]
        if DEEP:
            jobs = [(fen, 5 if i % 4 == 0 else 4) for i, fen in enumerate(fens)]
        self.compare(jobs)

    def test_chess960_start_positions(self):
        """All 960 at depth 3; the deep run adds a random third at depth 5."""
        with open(FRC) as f:
            starts = [line.strip() for line in f if line.strip()]
        self.assertEqual(len(starts), 960)
        jobs = [(fen, 3) for fen in starts]
        if DEEP:
            jobs += [(fen, 5) for fen in random.Random(960).sample(starts, 320)]
        totals = self.compare(jobs, CHESS960)
        print(f"chess960 start positions: {len(jobs)} perfts, {sum(totals)} leaves", file=sys.stderr)

    def test_chess960_random_game_positions(self):
        with open(FRC) as f:
            starts = [line.strip() for line in f if line.strip()]
        stockfish = Counter([self.stockfish_path], "go perft", CHESS960)
        try:
            fens, castling = random_chess960_positions(stockfish, starts, 400 if DEEP else 200, seed=96020261225)
        finally:
            stockfish.close()
        depth = 4 if DEEP else 3
        totals = self.compare([(fen, depth + (i % 4 == 0)) for i, fen in enumerate(fens)], CHESS960)
        print(f"chess960 random-game positions: {len(fens)} ({castling} with a castling move), "
              f"{sum(totals)} leaves", file=sys.stderr)

    def test_chess960_castling_cases(self):
        """Each case has exactly the castling moves listed (the king taking
        its rook) and perft agrees to depth 3. Black's cases mirror White's."""
        cases = [
            # the king stays on g1, the rook goes h1-f1
            ("4k3/8/8/8/8/8/8/6KR w H - 0 1", {"g1h1"}),
            ("6kr/8/8/8/8/8/8/4K3 b h - 0 1", {"g8h8"}),
            # the rook stays on f1, the king goes e1-g1
            ("4k3/8/8/8/8/8/8/4KR2 w F - 0 1", {"e1f1"}),
            ("4kr2/8/8/8/8/8/8/4K3 b f - 0 1", {"e8f8"}),
            # king and rook side by side: b1-c1 and a1-d1
            ("4k3/8/8/8/8/8/8/RK6 w A - 0 1", {"b1a1"}),
            ("rk6/8/8/8/8/8/8/4K3 b a - 0 1", {"b8a8"}),
            # king and rook change places
            ("4k3/8/8/8/8/8/8/2RK4 w C - 0 1", {"d1c1"}),
            ("2rk4/8/8/8/8/8/8/4K3 b c - 0 1", {"d8c8"}),
            # the king crosses f1, the rook's target
            ("4k3/8/8/8/8/8/8/1K5R w H - 0 1", {"b1h1"}),
            ("1k5r/8/8/8/8/8/8/4K3 b h - 0 1", {"b8h8"}),
            # refused: a square the king crosses is attacked
            ("4r1k1/8/8/8/8/8/8/1K5R w H - 0 1", set()),
            ("1k5r/8/8/8/8/8/8/4R1K1 b h - 0 1", set()),
            # refused: a man on the king's path, on the rook's path
            ("4k3/8/8/8/8/8/8/1K3N1R w H - 0 1", set()),
            ("1k3n1r/8/8/8/8/8/8/4K3 b h - 0 1", set()),
            ("4k3/8/8/8/8/8/8/RB3K2 w A - 0 1", set()),
            ("rb3k2/8/8/8/8/8/8/4K3 b a - 0 1", set()),
            # refused: the rook shields its king from a queen on the rank
            ("4k3/8/8/8/8/8/8/qRK5 w B - 0 1", set()),
            ("Qrk5/8/8/8/8/8/8/4K3 b b - 0 1", set()),
            # refused: in check
            ("1r2k3/8/8/8/8/8/8/1K5R w H - 0 1", set()),
            ("1k5r/8/8/8/8/8/8/1R2K3 b h - 0 1", set()),
            # X-FEN: G names the inner rook; K the outer one, which the inner blocks
            ("4k3/8/8/8/8/8/8/4K1RR w G - 0 1", {"e1g1"}),
            ("4k3/8/8/8/8/8/8/4K1RR w K - 0 1", set()),
            # both sides, and the standard array in Chess960 notation
            ("r3k2r/8/8/8/8/8/8/1R2KR2 w BFkq - 0 1", {"e1b1", "e1f1"}),
            ("1r2kr2/8/8/8/8/8/8/R3K2R b KQbf - 0 1", {"e8b8", "e8f8"}),
            # ... where the other side's rook attacks the rook that stays on f1
            ("1r2kr2/8/8/8/8/8/8/1R2KR2 w BFbf - 0 1", {"e1b1"}),
            ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1h1", "e1a1"}),
        ]
        tarq = Counter([binary()], "perft", CHESS960)
        try:
            for fen, expected in cases:
                with self.subTest(fen=fen):
                    self.assertEqual(set(castles(fen, tarq.divide(fen, 1)[0])), expected)
        finally:
            tarq.close()
        self.compare([(fen, 3) for fen, _ in cases], CHESS960)

    def test_suite_counts(self):
        """The suite's stored counts (checked against stockfish when the file
        was made), at the deepest listed depth within the leaf budget."""
        budget = 3 * 10**8 if DEEP else 10**6 if SANITIZED else 3 * 10**6
        with open(SUITE) as f:
            entries = [line.split(";") for line in f if line.strip()]
        tarq = Counter([binary()], "perft")
        try:
            for fields in entries:
                fen = fields[0].strip()
                counts = dict((int(d[1:]), int(n)) for d, n in (field.split() for field in fields[1:]))
                fitting = [d for d, n in counts.items() if n <= budget]
                depth = max(fitting) if fitting else min(counts)
                with self.subTest(fen=fen, depth=depth):
                    moves, total = tarq.divide(fen, depth)
                    self.assertEqual(total, counts[depth])
                    if 1 in counts:
                        self.assertEqual(len(moves), counts[1])
        finally:
            tarq.close()


class PerftCommandTest(unittest.TestCase):
    def run_tarq(self, *args):
        return subprocess.run([binary(), *args], capture_output=True, text=True, timeout=60)

    def test_output_format(self):
        r = self.run_tarq("perft", "2")
        lines = r.stdout.splitlines()
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(lines), 23, r.stdout)
        self.assertEqual(lines[0], "a2a4: 20")  # generation order: double step first
        self.assertTrue(all(DIVIDE.match(line) for line in lines[:20]), r.stdout)
        self.assertEqual(lines[20], "Nodes searched: 400")
        self.assertRegex(lines[21], r"^Time: \d+ ms$")
        self.assertRegex(lines[22], r"^Speed: \d+ nps$")

    def test_fen_on_the_command_line(self):
        # One argument or the six fields; promotions are counted one by one.
        fen = "8/4P3/8/8/8/8/8/k5K1 w - - 0 1"
        for args in (["perft", "1", fen], ["perft", "1", *fen.split()]):
            r = self.run_tarq(*args)
            self.assertEqual(r.returncode, 0)
            divide = dict(DIVIDE.match(l).groups() for l in r.stdout.splitlines() if DIVIDE.match(l))
            self.assertEqual(sorted(k for k in divide if k.startswith("e7")), ["e7e8b", "e7e8n", "e7e8q", "e7e8r"])
            self.assertIn("Nodes searched: 9", r.stdout)

    def test_refused_fen(self):
        r = self.run_tarq("perft", "3", "8/8/8/8/8/8/8/8 w - - 0 1")
        self.assertEqual(r.returncode, 1)
        self.assertIn("info string refused FEN", r.stdout)
        self.assertNotIn("Nodes searched", r.stdout)

    def test_uci_command_on_the_current_position(self):
        r = subprocess.run([binary()], input="position startpos moves e2e4 e7e5 g1f3\nperft 1\nquit\n",
                           capture_output=True, text=True, timeout=60)
        self.assertIn("Nodes searched: 29", r.stdout)
        self.assertIn("b8c6: 1", r.stdout)


if __name__ == "__main__":
    unittest.main()
