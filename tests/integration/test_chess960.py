"""Chess960 through the UCI: the UCI_Chess960 option and what it changes
(castling written as the king taking its rook, the castling field of "d" by
rook files), castling read in both forms, castling fields the engine
refuses, and the standard array set up as a Chess960 start position, which
must search exactly like standard chess. Move generation itself is compared
with stockfish in test_perft.py.
"""

import unittest

from engine import SLOW, Engine, info_fields

TIMEOUT = 10.0 * SLOW
ITALIAN = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6"
STANDARD_ARRAY = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w {} - 0 1"


def chess960(e, on=True):
    e.send(f"setoption name UCI_Chess960 value {'true' if on else 'false'}")


def divide(e, depth=1):
    """The root moves of "perft depth"."""
    e.send(f"perft {depth}")
    lines = e.lines_until("Nodes searched", TIMEOUT)
    return {line.split(":")[0] for line in lines[:-1] if ": " in line}


def board(e):
    """The FEN and the keys that "d" prints."""
    e.send("d")
    lines = e.lines_until("PstSum:", TIMEOUT)
    fen = next(line[5:] for line in lines if line.startswith("Fen: "))
    keys = [line for line in lines if line.startswith(("Key:", "PawnKey:"))]
    return fen, keys


def evaluation(e):
    """The lines of "eval", up to its last (the pawn entry)."""
    e.send("eval")
    return e.lines_until("Pawns:", TIMEOUT)


def search(e, position, go):
    """What a search from a new game reports, clock readings left out:
    every info line with a depth or a node count, and the best move."""
    e.send("ucinewgame")
    e.send(position)
    e.send(go)
    reports = []
    for line in e.lines_until("bestmove", 60 * SLOW):
        if line.startswith("bestmove"):
            reports.append([("bestmove", line)])
        elif line.startswith("info"):
            fields = info_fields(line)
            if any(name in ("depth", "nodes") for name, _ in fields):
                reports.append([(n, v) for n, v in fields if n not in ("time", "nps", "currmove", "currmovenumber")])
    return reports


class Chess960Test(unittest.TestCase):
    def test_the_option_writes_castling_and_the_castling_field(self):
        with Engine() as e:
            e.send(ITALIAN)
            self.assertIn("e1g1", divide(e))
            self.assertEqual(board(e)[0].split()[2], "KQkq")
            chess960(e)
            moves = divide(e)
            self.assertIn("e1h1", moves)
            self.assertNotIn("e1g1", moves)
            self.assertEqual(board(e)[0].split()[2], "HAha")
            chess960(e, False)
            self.assertIn("e1g1", divide(e))

    def test_castling_text_in_both_modes(self):
        # King f1, rooks b1 and h1: f1g1 is a step of the king in both modes;
        # castling is the king taking its rook, or its move to the g- or
        # c-file where that is no step; standard text cannot take a rook.
        # Castling, like a step, leaves the fifty-move clock running.
        start = "1r2k3/8/8/8/8/8/8/1R3K1R w HB - 0 1"
        cases = [
            (True, "f1h1", "1r2k3/8/8/8/8/8/8/1R3RK1 b - - 1 1"),
            (True, "f1g1", "1r2k3/8/8/8/8/8/8/1R4KR b - - 1 1"),
            (True, "f1b1", "1r2k3/8/8/8/8/8/8/2KR3R b - - 1 1"),
            (True, "f1c1", "1r2k3/8/8/8/8/8/8/2KR3R b - - 1 1"),
            (False, "f1c1", "1r2k3/8/8/8/8/8/8/2KR3R b - - 1 1"),
            (False, "f1b1", None),
        ]
        with Engine() as e:
            for on, move, after in cases:
                with self.subTest(chess960=on, move=move):
                    chess960(e, on)
                    e.send(f"position fen {start}")
                    before = board(e)[0]
                    e.send(f"position fen {start} moves {move}")
                    if after is None:
                        e.expect(f"info string illegal move {move}", TIMEOUT)
                        after = before
                    self.assertEqual(board(e)[0], after)

    def test_refused_castling_fields_keep_the_position(self):
        cases = [
            ("4k3/8/8/8/8/8/8/4K2R w Q - 0 1", "castling right Q: no white rook on the queen side of the king"),
            ("4k3/8/8/8/8/8/8/4K2R w B - 0 1", "castling right B: no white rook on b1"),
            ("r7/4k3/8/8/8/8/8/4K3 b a - 0 1", "castling right a: the black king is not on its back rank"),
            ("4k3/8/8/8/8/8/8/4K1RR w HG - 0 1", "castling right G: a second white right on the king side"),
            ("4k3/8/8/8/8/8/8/4K2R w K3 - 0 1", "unreadable castling field: '3'"),
        ]
        with Engine() as e:
            chess960(e)
            e.send(ITALIAN)
            kept = board(e)
            for fen, reason in cases:
                with self.subTest(fen=fen):
                    e.send(f"position fen {fen}")
                    self.assertEqual(e.expect("info string", TIMEOUT),
                                     f"info string refused FEN ({reason}); no position is set")
                    self.assertEqual(board(e), kept)
                    e.send("go depth 1")
                    self.assertEqual(e.expect("bestmove", TIMEOUT), "bestmove 0000")

    def test_the_standard_array_searches_as_standard_chess(self):
        # Position 518 in both castling notations, in Chess960 mode, against
        # the start position without it: the same keys, evaluation and tree,
        # from the start and, after an opening, with castling as the root
        # move (its lines castle on both sides).
        castles = {"e1h1": "e1g1", "e1a1": "e1c1", "e8h8": "e8g8", "e8a8": "e8c8"}
        standard_text = lambda text: " ".join(castles.get(w, w) for w in text.split())
        depth = 7 if SLOW > 1 else 10
        cases = [("", f"go depth {depth}", f"go depth {depth}"),
                 (" moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6", f"go depth {depth} searchmoves e1g1",
                  f"go depth {depth} searchmoves e1h1")]
        for moves, go, go960 in cases:
            with Engine() as e:
                e.send("setoption name Threads value 1")   # one process: the same tree every time
                e.send("position startpos" + moves)
                standard = board(e)[1]
                standard_eval = evaluation(e)
                reports = search(e, "position startpos" + moves, go)
                self.assertGreater(len(reports), depth)
                chess960(e)
                for field in ("KQkq", "HAha"):
                    with self.subTest(castling=field, moves=moves):
                        position = "position fen " + STANDARD_ARRAY.format(field) + moves
                        e.send(position)
                        self.assertEqual(board(e)[1], standard)
                        self.assertEqual(evaluation(e), standard_eval)
                        found = search(e, position, go960)
                        if moves:
                            self.assertTrue(any(dict(r).get("pv", "").startswith("e1h1 ") for r in found), found)
                        self.assertEqual([[(n, standard_text(v)) for n, v in r] for r in found], reports)

if __name__ == "__main__":
    unittest.main()
