"""The command loop as a client sees it: identification, positions and their
move lists, refused input, option parsing and the restart it can cause."""

import os
import unittest

from engine import SLOW, Engine, is_64bit

TIMEOUT = 5.0 * SLOW
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def board(e):
    """The 'd' report as a dict of its 'Name: value' lines."""
    e.send("d")
    lines = e.lines_until("PstSum:", TIMEOUT)
    return {l.split(":", 1)[0]: l.split(":", 1)[1].strip() for l in lines if ":" in l}


def ready(e):
    e.send("isready")
    e.expect("readyok", TIMEOUT)


class IdentificationTest(unittest.TestCase):
    def test_uci_prints_exactly_the_seventeen_lines(self):
        processors = min(len(os.sched_getaffinity(0)), 16)
        with Engine() as e:
            e.readline(TIMEOUT)  # banner
            e.send("uci")
            lines = e.lines_until("uciok", TIMEOUT)
            name = "Tarq II x64" if is_64bit(e.path) else "Tarq II"
            self.assertEqual(len(lines), 19, lines)
            self.assertEqual(lines[0], f"id name {name}")
            self.assertEqual(lines[1], "id author Morvanelt")
            self.assertEqual(lines[2], "option name Hash type spin default 64 min 1 max 1024")
            self.assertEqual(lines[3], "option name Ponder type check default false")
            self.assertEqual(lines[4], "option name MultiPV type spin default 1 min 1 max 64")
            self.assertEqual(lines[5], "option name Clear Hash type button")
            self.assertRegex(lines[6], rf"^option name Threads type spin default \d+ min 1 max {processors}$")
            default = int(lines[6].split()[6])
            self.assertTrue(1 <= default <= processors)
            self.assertEqual(lines[7], "option name PV Hash type check default true")
            self.assertEqual(lines[8], "option name Aspiration window type check default true")
            self.assertEqual(lines[9], "option name Large memory pages type check default true")
            self.assertEqual(lines[10], "option name Move Overhead type spin default 0 min 0 max 5000")
            self.assertEqual(lines[11], "option name UCI_Chess960 type check default false")
            self.assertEqual(lines[12], "option name UCI_LimitStrength type check default false")
            self.assertEqual(lines[13], "option name UCI_Elo type spin default 1350 min 1350 max 2850")
            self.assertEqual(lines[14], "option name SyzygyPath type string default <empty>")
            self.assertEqual(lines[15], "option name SyzygyProbeDepth type spin default 1 min 1 max 100")
            self.assertEqual(lines[16], "option name Syzygy50MoveRule type check default true")
            self.assertEqual(lines[17], "option name SyzygyProbeLimit type spin default 7 min 0 max 7")
            self.assertEqual(lines[18], "uciok")

    def test_whole_words_only_and_crlf_understood(self):
        with Engine() as e:
            e.send("isreadyy")   # not the word "isready": unknown
            e.send("uci\r")      # one trailing carriage return is removed
            e.expect("uciok", TIMEOUT)
            e.send("isready\r")
            e.expect("readyok", TIMEOUT)
            self.assertNotIn("readyok", e.lines[:-1])
            self.assertIn("info string unknown command 'isreadyy'; ignored", e.lines)


class PositionTest(unittest.TestCase):
    CASES = [
        # (command, expected FEN board/side/castling/ep fields)
        ("position startpos", START_FEN),
        ("position startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -"),
        ("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4 e8d7",
         "8/3k4/8/8/4P3/8/8/4K3 w - -"),
        ("position startpos moves e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6"),
        ("position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8n", "N6k/8/8/8/8/8/8/K7 b - -"),
        ("position startpos moves   e2e4    e7e5  ", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -"),
    ]

    def test_positions_and_moves(self):
        with Engine() as e:
            for command, fen in self.CASES:
                e.send(command)
                self.assertTrue(board(e)["Fen"].startswith(fen), (command, board(e)["Fen"]))

    def test_illegal_move_keeps_the_position_before_it(self):
        with Engine() as e:
            for bad in ["e2e5", "e7e4", "e1g1", "e2e4x", "e2", "zz99", "e2e4q", "a2a1q", "e1e2"]:
                e.send(f"position startpos moves d2d4 {bad} g8f6")
                e.expect(lambda l, bad=bad: l.startswith("info string") and bad[:4] in l, TIMEOUT)
                fen = board(e)["Fen"]
                self.assertTrue(fen.startswith("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -"),
                                (bad, fen))

    def test_refused_fen_leaves_no_position_until_a_valid_one(self):
        with Engine() as e:
            e.send("position fen 8/8/8/8/8/8/8/8 w - - 0 1")
            e.expect(lambda l: l.startswith("info string") and "king" in l, TIMEOUT)
            e.send("go depth 1")
            self.assertEqual(e.expect("bestmove", TIMEOUT), "bestmove 0000")
            e.send("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1")
            self.assertTrue(board(e)["Fen"].startswith("4k3/8/8/8/8/8/8/4K2R w K -"))

    def test_long_move_lists_stay_bounded(self):
        shuffle = " ".join(["g1f3 g8f6 f3g1 f6g8"] * 1500)
        with Engine() as e:
            start_key = board(e)["Key"]
            e.send(f"position startpos moves {shuffle}")
            info = board(e)
            self.assertTrue(info["Fen"].startswith(START_FEN.rsplit(" ", 2)[0]), info["Fen"])
            self.assertEqual(info["Key"], start_key)
            e.send(f"position startpos moves {shuffle} e2e4")
            self.assertTrue(board(e)["Fen"].startswith("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"))

    def test_over_long_line_is_dropped_whole(self):
        with Engine() as e:
            e.send("position startpos moves e2e4 " + "x" * 70000 + " quit")
            ready(e)
            self.assertTrue(board(e)["Fen"].startswith(START_FEN.split(" ")[0]))


def hash_table_bytes(e):
    """The size of the engine's transposition table: its named mapping."""
    return os.stat(f"/dev/shm/TARQ_HASH_{e.pid}").st_size


class OptionTest(unittest.TestCase):
    def test_hash_sizes_up_to_the_maximum(self):
        # (value text, megabytes): clamped to 1..1024, rounded down to a power
        # of two; no digits read as 0.
        cases = [("1024", 1024), ("3", 2), ("1025", 1024), ("512", 512), ("0", 1), ("100", 64),
                 ("999999999999", 1024), ("abc", 1), ("-7", 1), ("1023", 512), ("", 1)]
        free = os.statvfs("/dev/shm")
        free = free.f_bavail * free.f_frsize
        with Engine() as e:
            e.send("setoption name Threads value 2")  # the table in /dev/shm, where it can be measured
            ready(e)
            self.assertEqual(hash_table_bytes(e), 64 << 20, "the default is 64 MB")
            for text, mb in cases:
                with self.subTest(value=text):
                    if (mb << 20) > free:
                        self.skipTest(f"/dev/shm has {free >> 20} MB free, {mb} MB needed")
                    e.send(f"setoption name Hash value {text}" if text else "setoption name Hash")
                    ready(e)
                    self.assertFalse([l for l in e.lines if "not enough shared memory" in l], e.lines[-3:])
                    self.assertEqual(hash_table_bytes(e) >> 20, mb)
            # The table works at its largest size.
            e.send("setoption name Hash value 1024")
            e.send("position startpos")
            e.send("go depth 6")
            self.assertTrue(e.expect("bestmove", TIMEOUT * 4).startswith("bestmove "))

    def test_hash_restarts_only_for_a_new_size(self):
        moved = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"
        with Engine() as e:
            e.send("uci")
            threads = int(e.expect("option name Threads", TIMEOUT).split()[6])
            other = 1 if threads > 1 else 2
            for command, restarts in [("setoption name Hash value 100", False),  # 64 MB already
                                      ("setoption name Hash value 64", False),
                                      ("setoption name Hash value 16", True),
                                      ("setoption name Ponder value true", False),
                                      (f"setoption name Threads value {threads}", False),
                                      (f"setoption name Threads value {other}", True),
                                      ("setoption name Large memory pages value false", True),
                                      ("setoption name PV Hash value false", False)]:
                e.send("position startpos moves e2e4")
                e.send(command)
                fen = board(e)["Fen"]
                self.assertEqual(fen.startswith(START_FEN.split(" ")[0] + " w"), restarts, (command, fen))
                if not restarts:
                    self.assertTrue(fen.startswith(moved), (command, fen))
            ready(e)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertFalse([l for l in e.lines[1:] if l.startswith("Tarq")], "a restart prints no second banner")


if __name__ == "__main__":
    unittest.main()
