"""A root position that repeats one of the game, or that comes after more
than a hundred reversible plies, is searched like any other: the game goes
on until the interface ends it, and the draw rules apply from the first ply
of the search on."""

import re
import unittest

from engine import SLOW, Engine

TIMEOUT = 30.0 * SLOW


def rook_tour(full_moves):
    """White's rook walks a1..g1 and round again, Black's a7..h7: the
    periods 7 and 8 keep every position of the walk new for 55 moves."""
    white, black = "abcdefg", "abcdefgh"
    moves = []
    for k in range(full_moves):
        moves.append(f"{white[k % 7]}1{white[(k + 1) % 7]}1")
        moves.append(f"{black[k % 8]}7{black[(k + 1) % 8]}7")
    return " ".join(moves)


# (case, FEN, game moves, go command, move expected or None, move refused
# or None, lowest score, highest score)
CASES = [
    # White's queen on e7 is safe; e7f8 (the first root move) loses it.
    ("repeated root", "r5k1/4Qppp/8/8/8/8/5PPP/6K1 w - - 0 1", "g1h1 a8b8 h1g1 b8a8",
     "go wtime 10000 btime 10000", None, "e7f8", 300, 10000),
    # A queen down, White walks back into the position after its first move:
    # a draw found at ply 1, better than anything else.
    ("drawing repetition", "6k1/5ppp/8/q7/8/8/5PPP/6K1 w - - 0 1", "g1h1 a5a6 h1g1 a6a5",
     "go depth 8", "g1h1", None, 0, 0),
    # 102 reversible plies, no position twice: every quiet move is a draw at
    # ply 1, taking the knight resets the count and wins.
    ("fifty-move count passed", "7k/r7/8/8/8/2n5/1R5P/R6K w - - 0 1", rook_tour(51),
     "go depth 8", "c1c3", None, 300, 10000),
]


def final_report(lines):
    """(bestmove, final info fields) of one search's lines."""
    best = lines[-1].split()[1]
    final = lines[-2]
    fields = dict(re.findall(r"\b(nodes|depth) (\d+)", final))
    score = re.search(r"score (cp|mate) (-?\d+)", final)
    return best, {k: int(v) for k, v in fields.items()}, score


class RootDrawTest(unittest.TestCase):
    def test_the_root_is_searched(self):
        with Engine() as e:
            for case, fen, moves, go, expected, refused, low, high in CASES:
                with self.subTest(case=case):
                    e.send("ucinewgame")
                    e.send(f"position fen {fen} moves {moves}")
                    e.send(go)
                    lines = e.lines_until("bestmove", TIMEOUT)
                    best, fields, score = final_report(lines)
                    self.assertGreater(fields.get("nodes", 0), 0, lines[-2:])
                    self.assertGreaterEqual(fields.get("depth", 0), 1, lines[-2:])
                    self.assertTrue(score and score.group(1) == "cp", lines[-2:])
                    self.assertTrue(low <= int(score.group(2)) <= high, lines[-2:])
                    if expected:
                        self.assertEqual(best, expected, lines[-2:])
                    if refused:
                        self.assertNotEqual(best, refused, lines[-2:])
            e.send("quit")
            self.assertEqual(e.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
