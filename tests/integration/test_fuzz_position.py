"""Feeds thousands of broken "position" lines to one engine.

Random bytes, mutated FENs (bad ranks, too many kings, huge numbers,
impossible en-passant and castling fields, missing fields), garbage move
lists, very long legal move lists, CR LF endings and lines longer than the
engine's 65535-character limit. After every few lines the engine must answer
"isready"; at the end "quit" must end it with status 0 and, in a sanitized
build, nothing on standard error may show a fault.

The seed is fixed and printed (override with TARQ_FUZZ_SEED). "go depth 2"
is mixed in: whatever the last position line did, it must be answered by
exactly one "bestmove" (a legal move, or 0000 after a refused position).
"""

import os
import random
import sys
import time
import unittest

from engine import SLOW, Engine

SEED = int(os.environ.get("TARQ_FUZZ_SEED", "20261222"))
LINES = int(os.environ.get("TARQ_FUZZ_LINES", "3000"))
TIMEOUT = 10.0 * SLOW

VALID_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "8/P7/8/8/8/8/7p/K6k b - - 0 1",
    "7k/8/8/8/8/8/8/K7 w - - 99 200",
]

PIECES = "pnbrqkPNBRQK"
TOKEN_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789-=+#/"
SQUARES = [f + r for f in "abcdefgh" for r in "12345678"]
HUGE = ["99999999999999999999999", "-1", "4294967296", "2147483648", "-2147483649",
        "1e9", "0x10", "+5", "", "007"]
# Knight moves that return the start position every four plies.
SHUFFLE = "g1f3 g8f6 f3g1 f6g8"


def random_bytes(rng, n):
    return bytes(rng.choice([b for b in range(1, 256) if b != 10]) for _ in range(n))


def mutate_board(rng, board):
    ranks = board.split("/")
    kind = rng.randrange(10)
    if kind == 0:    # too many files in a rank
        i = rng.randrange(len(ranks))
        ranks[i] += rng.choice(["p", "1", "8", "K", "9"])
    elif kind == 1:  # too few files
        i = rng.randrange(len(ranks))
        ranks[i] = ranks[i][:-1]
    elif kind == 2:  # a ninth or missing rank
        if rng.random() < 0.5:
            ranks.append(rng.choice(["8", "pppppppp", "K7"]))
        else:
            ranks.pop(rng.randrange(len(ranks)))
    elif kind == 3:  # nine kings, or none
        if rng.random() < 0.5:
            ranks = ["KKKKKKKK", "K7"] + ranks[2:]
        else:
            ranks = [r.replace("k", "1").replace("K", "1") for r in ranks]
    elif kind == 4:  # pawns on the first and last ranks
        ranks[0] = "pppppppp"
        ranks[-1] = "PPPPPPPP"
    elif kind == 5:  # digits out of range
        i = rng.randrange(len(ranks))
        ranks[i] = rng.choice(["9", "0", "44", "17", "00000008", "-1"])
    elif kind == 6:  # unknown piece letters
        i = rng.randrange(len(ranks))
        ranks[i] = "".join(rng.choice("xyzXYZ@!" + PIECES) for _ in range(rng.randint(1, 9)))
    elif kind == 7:  # every square a piece
        ranks = ["".join(rng.choice(PIECES) for _ in range(8)) for _ in range(8)]
    elif kind == 8:  # separators gone or doubled
        return board.replace("/", rng.choice(["", "//", " / ", "\\"]))
    else:            # a run of random characters
        return "".join(rng.choice(PIECES + "12345678/") for _ in range(rng.randint(0, 80)))
    return "/".join(ranks)


def mutated_fen(rng):
    fields = rng.choice(VALID_FENS).split(" ")
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(8)
        if kind == 0 and fields:
            fields[0] = mutate_board(rng, fields[0])
        elif kind == 1 and len(fields) > 1:  # side to move
            fields[1] = rng.choice(["x", "W", "b", "wb", "", "-"])
        elif kind == 2 and len(fields) > 2:  # castling
            fields[2] = rng.choice(["KQkqKQkq", "X", "kqKQ", "K-", "", "Qk", "AHah"])
        elif kind == 3 and len(fields) > 3:  # en passant
            fields[3] = rng.choice(["e9", "z3", "e3", "e6", "a1", "h8", "-5", "e", "33", ""])
        elif kind in (4, 5) and len(fields) > 4:  # clocks
            fields[rng.choice([4, 5]) if len(fields) > 5 else 4] = rng.choice(HUGE)
        elif kind == 6:  # fields missing
            fields = fields[:rng.randrange(len(fields))]
        else:            # extra fields
            fields += [rng.choice(HUGE + ["moves", "fen", "startpos"]) for _ in range(rng.randint(1, 4))]
    return " ".join(fields)


def random_moves(rng, n):
    words = []
    for _ in range(n):
        kind = rng.randrange(4)
        if kind == 0:
            words.append("".join(rng.choice(TOKEN_CHARS) for _ in range(rng.choice([4, 5]))))
        elif kind == 1:  # squares that exist, moves that mostly do not
            words.append(rng.choice(SQUARES) + rng.choice(SQUARES) + rng.choice(["", "", "q", "k", "x"]))
        elif kind == 2:  # squares that do not exist
            words.append(rng.choice("abcdefghij") + rng.choice("0123456789") +
                         rng.choice("abcdefghij") + rng.choice("0123456789"))
        else:
            words.append(rng.choice(["e2e4", "e7e5", "e1g1", "e8c8", "a7a8q", "0000", "", "e2", "e2e4e5"]))
    return words


def position_line(rng):
    kind = rng.randrange(12)
    if kind == 0:
        return b"position " + random_bytes(rng, rng.randint(0, 120))
    if kind == 1:
        return "position fen " + mutated_fen(rng)
    if kind == 2:
        return "position fen " + mutated_fen(rng) + " moves " + " ".join(random_moves(rng, rng.randint(0, 20)))
    if kind == 3:
        return "position startpos moves " + " ".join(random_moves(rng, rng.randint(1, 40)))
    if kind == 4:  # a long legal game: the same four knight moves
        return "position startpos moves " + " ".join([SHUFFLE] * rng.choice([1, 50, 500, 2000]))
    if kind == 5:  # legal moves, then garbage
        return ("position startpos moves " + " ".join([SHUFFLE] * rng.randint(1, 30)) + " " +
                " ".join(random_moves(rng, rng.randint(1, 5))))
    if kind == 6:  # empty and odd fields
        return rng.choice([
            "position", "position ", "position fen", "position fen ", "position fen moves",
            "position startpos moves", "position startpos moves ", "position moves e2e4",
            "position  startpos   moves   e2e4  e7e5", "position startpos fen", "positionstartpos",
            "position fen " + VALID_FENS[0] + " moves", "position startpos moves\te2e4",
            "position fen " + " " * 100 + VALID_FENS[1],
        ])
    if kind == 7:
        return "position fen " + rng.choice(VALID_FENS) + " moves " + " ".join(random_moves(rng, 3))
    if kind == 8:  # random characters where the FEN goes
        return "position fen " + "".join(rng.choice(PIECES + "12345678/ -wbKQkq") for _ in range(rng.randint(0, 200)))
    if kind == 9:
        return "position fen " + rng.choice(VALID_FENS)
    if kind == 10:  # many garbage moves
        return "position startpos moves " + " ".join(random_moves(rng, rng.randint(200, 3000)))
    return "position startpos moves " + " ".join(rng.choice(SQUARES) + rng.choice(SQUARES)
                                                 for _ in range(rng.randint(1, 12)))


def overlong_line(rng):
    """More than 65535 characters: the engine drops it whole."""
    kind = rng.randrange(3)
    if kind == 0:
        return "position startpos moves " + " ".join([SHUFFLE] * 3500)
    if kind == 1:
        return "position fen " + "p" * 70000
    return "position startpos moves " + "e2e4 " * 20000


class FuzzPositionTest(unittest.TestCase):
    def test_engine_survives_broken_position_lines(self):
        print(f"fuzz seed {SEED} (TARQ_FUZZ_SEED), {LINES} lines",
              file=sys.stderr)
        rng = random.Random(SEED)
        started = time.monotonic()
        with Engine() as e:
            e.send("uci")
            e.expect("uciok", TIMEOUT)
            sent = 0
            while sent < LINES:
                for _ in range(rng.randint(1, 8)):
                    r = rng.random()
                    line = overlong_line(rng) if r < 0.004 else position_line(rng)
                    e.send(line, end="\r\n" if rng.random() < 0.2 else "\n")
                    sent += 1
                    r = rng.random()
                    if r < 0.05:
                        e.send("d")
                    elif r < 0.08:
                        e.send("go depth 2")
                        e.expect("bestmove", TIMEOUT)
                e.send("isready")
                e.expect("readyok", TIMEOUT)
            e.send("quit")
            status = e.wait_exit(TIMEOUT)
            stderr = e.stderr_text()
        print(f"fuzz: {sent} lines in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.assertEqual(status, 0, stderr[-3000:])
        for fault in ("runtime error", "AddressSanitizer", "LeakSanitizer"):
            self.assertNotIn(fault, stderr, stderr[-3000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
