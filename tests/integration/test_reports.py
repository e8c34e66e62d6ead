"""The reports interfaces and match managers read: time and table use on the
"info" lines, the final report's depth, score and line (the move played),
multi-PV lines in every kind of search, principal variations that end where
the game would end, "go mate" and the "Move Overhead" option."""

import os
import re
import sys
import time
import unittest

from engine import SLOW, Engine
from test_mates import MATES

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import chesspos  # noqa: E402

TIMEOUT = 30.0 * SLOW
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"


def fields(line):
    """Numeric fields of an info line, the score as (kind, value), the PV."""
    out = {k: int(v) for k, v in re.findall(r"\b(depth|seldepth|nodes|nps|hashfull|time|multipv) (-?\d+)", line)}
    score = re.search(r"\bscore (cp|mate) (-?\d+)( upperbound| lowerbound)?", line)
    if score:
        out["score"] = (score.group(1), int(score.group(2)))
        out["bound"] = (score.group(3) or "").strip()
    if " pv " in line:
        out["pv"] = line.split(" pv ", 1)[1].split()
    return out


def search(e, setup, go, timeout=TIMEOUT):
    """Sends the commands and returns the lines up to "bestmove" and the
    wall-clock seconds taken."""
    for line in setup:
        e.send(line)
    start = time.monotonic()
    e.send(go)
    lines = e.lines_until("bestmove", timeout)
    return lines, time.monotonic() - start


def king_tour(full_moves):
    """The white king walks a cycle of 24 squares on ranks 1-3, the black one
    a cycle of 21 on ranks 6-8: no position comes twice for 168 moves."""
    white = "a1 b1 c1 d1 e1 f1 g1 h1 h2 h3 g3 g2 f2 f3 e3 e2 d2 d3 c3 c2 b2 b3 a3 a2".split()
    black = "a8 b8 c8 d8 e8 f8 g8 g7 g6 f6 f7 e7 e6 d6 d7 c7 c6 b6 a6 a7 b7".split()
    moves = []
    for k in range(full_moves):
        moves.append(white[k % 24] + white[(k + 1) % 24])
        moves.append(black[k % 21] + black[(k + 1) % 21])
    return " ".join(moves)


class InfoLineTest(unittest.TestCase):
    # (case, setup commands, go command)
    CASES = [
        ("depth", ["position startpos"], "go depth 9"),
        ("movetime", [f"position fen {MIDDLEGAME}"], f"go movetime {int(300 * SLOW)}"),
        ("single reply", ["position fen 7k/8/8/8/8/8/r7/7K w - - 0 1"], "go wtime 1000 btime 1000"),
        ("multipv", ["setoption name MultiPV value 3", f"position fen {MIDDLEGAME}"], "go depth 7"),
        ("mated", ["position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"], "go depth 3"),
    ]

    def test_time_table_use_and_the_final_report(self):
        with Engine() as e:
            for case, setup, go in self.CASES:
                with self.subTest(case=case):
                    e.send("ucinewgame")
                    lines, seconds = search(e, setup, go)
                    info = [fields(l) for l in lines if l.startswith("info")]
                    with_depth = [f for f in info if "depth" in f]
                    self.assertTrue(with_depth, lines)
                    times = [f.get("time") for f in with_depth]
                    self.assertNotIn(None, times, lines)
                    self.assertEqual(times, sorted(times), "time runs from the go")
                    self.assertLessEqual(times[-1], seconds * 1000 + 5)
                    for f in info:
                        if "nps" in f:
                            self.assertTrue(0 <= f.get("hashfull", -1) <= 1000, lines)
                    final = fields(lines[-2])
                    if case == "mated":
                        self.assertEqual((final["depth"], final["score"]), (0, ("mate", 0)), lines[-2:])
                        continue
                    for name in ("depth", "seldepth", "time", "nodes", "nps", "hashfull", "score", "pv"):
                        self.assertIn(name, final, lines[-2])
                    # The final depth, score and bound are those of the last
                    # line of the move played (multi-PV: its first line). A
                    # search cut by the clock may play the move whose
                    # null-window search has just beaten the best one, while
                    # its full-window search was still running (more likely
                    # with several processes), with the lower bound it
                    # proved and no line of its own yet.
                    best = lines[-1].split()[1]
                    own = [f for f in info[:-1] if f.get("pv", [""])[0] == best and f.get("multipv", 1) == 1]
                    self.assertTrue(own, lines)
                    if case != "movetime":
                        self.assertEqual((final["depth"], final["score"], final["bound"]),
                                         (own[-1]["depth"], own[-1]["score"], own[-1]["bound"]), lines[-4:])
            e.send("setoption name MultiPV value 1")

    def test_hashfull_counts_what_this_search_uses(self):
        with Engine() as e:
            e.send("setoption name Hash value 1")
            lines, _ = search(e, [f"position fen {MIDDLEGAME}"], "go movetime 1000")
            full = fields(lines[-2])["hashfull"]
            lines, _ = search(e, ["position startpos"], "go depth 1")
            after = fields(lines[-2])["hashfull"]
            print(f"\nhashfull: {full} after 1 s with 1 MB, {after} after a depth-1 search", file=sys.stderr)
            self.assertGreaterEqual(full, 100)
            self.assertLessEqual(after, 50)


class SearchKindTest(unittest.TestCase):
    """Every kind of search, with one line and with three. The timed ones
    come first: the "MultiPV" option keeps its value through them."""

    # (case, go command, what ends it after a pause: None, "stop", "ponderhit")
    KINDS = [
        ("movetime", f"go movetime {int(300 * SLOW)}", None),
        ("clock", "go wtime 4000 btime 4000 winc 50 binc 50", None),
        ("infinite", "go infinite", "stop"),
        ("ponder", "go ponder wtime 3000 btime 3000", "ponderhit"),
        ("depth", "go depth 9", None),
        ("nodes", "go nodes 300000", None),
    ]

    def run_kind(self, e, go, end):
        e.send(f"position fen {MIDDLEGAME}")
        e.send(go)
        if end:
            time.sleep(0.4 * SLOW)
            e.send(end)
        return e.lines_until("bestmove", TIMEOUT)

    def test_the_closing_line_is_the_move_played_and_every_line_is_shown(self):
        with Engine() as e:
            for lines_wanted in (1, 3):
                e.send(f"setoption name MultiPV value {lines_wanted}")
                for case, go, end in self.KINDS:
                    with self.subTest(case=case, multipv=lines_wanted):
                        e.send("ucinewgame")
                        lines = self.run_kind(e, go, end)
                        bestmove = lines[-1].split()
                        final = fields(lines[-2])
                        self.assertTrue(lines[-2].startswith("info nodes "), lines[-2:])
                        self.assertEqual(final.get("pv", [""])[0], bestmove[1], lines[-2:])
                        if len(bestmove) == 4:
                            self.assertEqual(final["pv"][1], bestmove[3], lines[-2:])
                        info = [l for l in lines if l.startswith("info")]
                        self.assertEqual([l for l in info if re.search(r"\bdepth 0\b", l)], [], case)
                        multipv = [fields(l) for l in info if " multipv " in l]
                        if lines_wanted == 1:
                            self.assertEqual(multipv, [], case)
                            continue
                        # Each iteration ends with a line for each of the
                        # three moves; the last may be cut short.
                        iterations = [[]]
                        for l in info:
                            if re.fullmatch(r"info depth \d+ time \d+", l):
                                iterations.append([])
                            elif " multipv " in l:
                                iterations[-1].append(fields(l)["multipv"])
                        complete = [i for i in iterations[1:-1]]
                        self.assertGreaterEqual(len(complete), 2, lines[-5:])
                        for shown in complete:
                            self.assertEqual(shown[-3:], [1, 2, 3], lines[-5:])
                        # At the first iteration line k comes only once k
                        # moves have been searched.
                        first = iterations[1]
                        self.assertEqual(first[:6], [1, 1, 2, 1, 2, 3], info[:8])
            e.send("setoption name MultiPV value 1")


class PrincipalVariationTest(unittest.TestCase):
    # (case, FEN, game moves, go command)
    CASES = [
        # White, two rooks down, checks for ever: the line ends when the
        # root position comes back.
        ("perpetual check", "5r1k/rr3p1p/8/6Q1/8/8/5PPP/6K1 w - - 0 1", "", "go depth 12"),
        # 98 reversible plies before the root: no line goes past two moves.
        ("fifty-move rule", "k7/8/8/p7/P7/8/8/K7 w - - 0 1", king_tour(49), "go depth 10"),
        # The knights came back twice: going out again repeats the game.
        ("game repetition", chesspos.START_FEN, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "go depth 9"),
    ]

    def test_no_line_goes_past_the_end_of_the_game(self):
        with Engine() as e:
            for case, fen, moves, go in self.CASES:
                with self.subTest(case=case):
                    position, history = chesspos.Position.from_fen(fen), []
                    for move in moves.split():
                        history.append(position.key)
                        position = position.play(move)
                    e.send("ucinewgame")
                    lines, _ = search(e, [f"position fen {fen}" + (f" moves {moves}" if moves else "")], go)
                    pvs = [fields(l)["pv"] for l in lines if " pv " in l]
                    self.assertTrue(pvs, lines)
                    pvs.append(lines[-1].split()[1::2])  # bestmove and ponder
                    for pv in pvs:
                        self.assertIsNone(chesspos.line_overrun(history, position, pv), (pv, lines[-3:]))
                    if case == "perpetual check":
                        self.assertEqual(len(pvs[-2]), 4, lines[-3:])
                    if case == "fifty-move rule":
                        self.assertLessEqual(max(len(pv) for pv in pvs), 2, lines[-3:])


class GoMateTest(unittest.TestCase):
    def test_stops_when_the_mate_is_proven(self):
        with Engine() as e:
            for n, fen in MATES:
                with self.subTest(fen=fen):
                    e.send("ucinewgame")
                    lines, _ = search(e, [f"position fen {fen}"], f"go mate {n}", 60 * SLOW)
                    kind, moves = fields(lines[-2])["score"]
                    self.assertEqual(kind, "mate", lines[-3:])
                    self.assertTrue(1 <= moves <= n, lines[-3:])

    def test_another_limit_ends_a_search_for_a_longer_mate(self):
        mate_in_four = next(fen for n, fen in MATES if n == 4)
        with Engine() as e:
            lines, seconds = search(e, [f"position fen {mate_in_four}"], "go mate 1 movetime 400")
            self.assertGreaterEqual(seconds, 0.35, lines[-2:])
            self.assertRegex(lines[-1], r"^bestmove ")
            lines, _ = search(e, ["ucinewgame", f"position fen {mate_in_four}"], "go mate 2 depth 4")
            starts = [int(l.split()[2]) for l in lines if re.fullmatch(r"info depth \d+ time \d+", l)]
            self.assertEqual(max(starts), 4, lines[-3:])


class MoveOverheadTest(unittest.TestCase):
    def test_overhead_is_taken_off_the_clock(self):
        # 6 s for one move: the search goes on until half of the hard limit
        # of 5000 / 3 ms, 833 ms, has passed. With 5 s of overhead it has
        # 1 s: a hard limit of 166 ms.
        used = {}
        with Engine() as e:
            for overhead in (0, 5000):
                e.send(f"setoption name Move Overhead value {overhead}")
                lines, seconds = search(e, ["ucinewgame", f"position fen {MIDDLEGAME}"],
                                        "go wtime 6000 btime 6000 movestogo 1")
                used[overhead] = fields(lines[-2])["time"]
                print(f"\nMove Overhead {overhead}: the search took {used[overhead]} ms "
                      f"({seconds * 1000:.0f} ms to bestmove)", file=sys.stderr)
        self.assertGreaterEqual(used[0], 833)
        self.assertLess(used[5000], 833)


if __name__ == "__main__":
    unittest.main()
