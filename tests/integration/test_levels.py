"""Playing levels (UCI_LimitStrength, UCI_Elo): the options and their bad
input, and a table of levels that each play legal moves within their time,
answer stop, ponderhit and go infinite, and give the same move twice with a
fixed seed, in one process or with the pool. Every move is checked against
a referee (stockfish) when it is installed."""

import os
import re
import sys
import time
import unittest

from engine import SLOW, Engine, EngineError, info_fields

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import match  # noqa: E402  (its referee lists the legal moves)

TIMEOUT = 10.0 * SLOW
STOCKFISH = match.find_stockfish()
CLOCK = "wtime 10000 btime 10000 winc 100 binc 100"
# 10 + 0.1 at full strength: no move takes more than a third of the clock
# left after the reserve (9000 / 3 ms); a loaded machine gets a margin.
FULL_STRENGTH_MOVE_S = 3.0 * SLOW + 1.0
POSITIONS = [
    None,  # the start position
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r3k2r/1b2qppp/p1n1pn2/1pb5/4P3/1BN2N2/PP2QPPP/R1B2RK1 b kq - 0 11",
    "4k3/8/3K4/3P4/8/8/8/8 w - - 0 1",           # king and pawn
    "6k1/5ppp/8/8/8/8/1q3PPP/4R1K1 b - - 0 1",   # a back-rank mate in one for White if b2 is careless
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",  # checkmated: bestmove 0000
]
LEVELS = [1350, 1800, 2200, 2850]
MOVE_RE = r"[a-h][1-8][a-h][1-8][qrbn]?"


def position_line(fen):
    return f"position fen {fen}" if fen else "position startpos"


def level(e, elo, seed=None, threads=1):
    e.send("uci")
    e.expect("uciok", TIMEOUT)
    e.send(f"setoption name Threads value {threads}")
    e.send("setoption name UCI_LimitStrength value true")
    e.send(f"setoption name UCI_Elo value {elo}")
    if seed is not None:
        e.send(f"setoption name Level Seed value {seed}")
    e.send("isready")
    e.expect("readyok", TIMEOUT * 2)


def no_bestmove_for(e, seconds):
    """Reads for `seconds`; the lines read, none of them a bestmove."""
    lines, end = [], time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        try:
            line = e.readline(left)
        except EngineError:
            break
        if line is None:
            raise AssertionError("the engine closed its output")
        if line.startswith("bestmove"):
            raise AssertionError(f"{line!r} before stop or ponderhit")
        lines.append(line)
    return lines


class OptionTest(unittest.TestCase):
    def test_announced_after_the_earlier_options_and_bad_values_reported(self):
        with Engine() as e:
            e.send("uci")
            lines = e.lines_until("uciok", TIMEOUT)
            options = [l for l in lines if l.startswith("option name ")]
            # Right after the options that came before them (the tablebase
            # options, added later, follow).
            chess960 = options.index("option name UCI_Chess960 type check default false")
            self.assertEqual(options[chess960 + 1:chess960 + 3],
                             ["option name UCI_LimitStrength type check default false",
                              "option name UCI_Elo type spin default 1350 min 1350 max 2850"])
            cases = [("99", r"info string UCI_Elo: 99 is out of range; 1350 is used"),
                     ("-3", r"info string UCI_Elo: -3 is out of range; 1350 is used"),
                     ("99999", r"info string UCI_Elo: 99999 is out of range; 2850 is used"),
                     ("strong", r"info string UCI_Elo: 'strong' is not a number; it stays 2850"),
                     ("", r"info string UCI_Elo: '' is not a number; it stays 2850")]
            for value, message in cases:
                e.send(f"setoption name UCI_Elo value {value}")
                self.assertRegex(e.expect("info string", TIMEOUT), message, value)
            # The level kept after the bad text is 2850, the whole range above
            # the lowest one: the lowest level moves after a few thousand
            # nodes, this one searches far more.
            e.send("setoption name UCI_LimitStrength value true")
            e.send(f"position fen {POSITIONS[1]}")
            e.send("go nodes 1000000")
            nodes = int(dict(info_fields(e.lines_until("bestmove", TIMEOUT * 6)[-2]))["nodes"])
            self.assertGreater(nodes, 200000)

    def test_a_change_during_a_search_applies_from_the_next_one(self):
        with Engine() as e:
            level(e, 1350)
            e.send(f"position fen {POSITIONS[1]}")
            e.send("go infinite")
            no_bestmove_for(e, 0.3)
            e.send("setoption name UCI_Elo value 2850")
            e.send("setoption name UCI_LimitStrength value false")
            e.send("stop")
            lines = e.lines_until("bestmove", TIMEOUT)
            self.assertLess(int(dict(info_fields(lines[-2]))["nodes"]), 20000, "searched at the level of its go")
            e.send("setoption name UCI_LimitStrength value true")
            e.send("go nodes 1000000")
            lines = e.lines_until("bestmove", TIMEOUT * 6)
            self.assertGreater(int(dict(info_fields(lines[-2]))["nodes"]), 200000, "the new level")


class LevelTableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.referee = match.Referee(STOCKFISH) if STOCKFISH else None

    @classmethod
    def tearDownClass(cls):
        if cls.referee:
            cls.referee.close()

    def legal(self, fen):
        if not self.referee:
            return None
        return self.referee.examine([], fen).legal

    def check_answer(self, lines, fen, what):
        """The bestmove is legal, comes from a searched line, with a final
        info line that gives its score and depth; returns the move."""
        last = lines[-1]
        legal = self.legal(fen)
        if legal is not None and not legal:
            self.assertEqual(last, "bestmove 0000", what)
            return None
        m = re.fullmatch(rf"bestmove ({MOVE_RE})( ponder {MOVE_RE})?", last)
        self.assertTrue(m, f"{what}: {last}")
        move = m.group(1)
        if legal is not None:
            self.assertIn(move, legal, what)
        final = dict(info_fields(lines[-2]))
        self.assertIn("score", final, f"{what}: {lines[-2]}")
        # A level that draws among lines plays one of the lines it showed
        # (the top levels search one line and play its move).
        drawn = {dict(info_fields(l))["pv"].split()[0] for l in lines if l.startswith("info multipv ")}
        if drawn:
            self.assertIn(move, drawn, f"{what}: the move played is one the search showed")
        return move

    def test_each_level_plays_legal_moves_in_its_time(self):
        times = {}
        for elo in LEVELS:
            with Engine() as e:
                level(e, elo)
                spent = []
                for fen in POSITIONS:
                    e.send(position_line(fen))
                    start = time.monotonic()
                    e.send(f"go {CLOCK}")
                    lines = e.lines_until("bestmove", TIMEOUT)
                    spent.append(time.monotonic() - start)
                    self.assertLess(spent[-1], FULL_STRENGTH_MOVE_S, f"{elo}: {fen}")
                    self.check_answer(lines, fen, f"level {elo}, {fen}")
                times[elo] = sum(spent) / len(spent)
        print("\n  mean time per move at 10+0.1: " + ", ".join(f"{elo} {t * 1000:.0f} ms" for elo, t in times.items()),
              file=sys.stderr)
        self.assertLess(times[LEVELS[0]], 0.5 * SLOW, "the lowest level moves at once")

    def test_each_level_answers_stop_and_ponderhit(self):
        for elo in LEVELS:
            with Engine() as e:
                level(e, elo)
                for fen in POSITIONS[1:3]:
                    e.send(position_line(fen))
                    e.send("go infinite")
                    lines = no_bestmove_for(e, 0.5)
                    e.send("stop")
                    lines += e.lines_until("bestmove", TIMEOUT)
                    self.check_answer(lines, fen, f"level {elo}, infinite, {fen}")
                    e.send("go ponder " + CLOCK)
                    lines = no_bestmove_for(e, 0.3)
                    e.send("ponderhit")
                    lines += e.lines_until("bestmove", FULL_STRENGTH_MOVE_S)
                    self.check_answer(lines, fen, f"level {elo}, ponderhit, {fen}")

    def test_fixed_seed_gives_the_same_move_with_one_process_or_the_pool(self):
        for elo in LEVELS:
            answers = []
            for threads in (1, 1, 3):
                with Engine() as e:
                    level(e, elo, seed=20240611, threads=threads)
                    played = []
                    for fen in POSITIONS[:3]:
                        e.send("ucinewgame")
                        e.send(position_line(fen))
                        # Nodes, not the clock, end every search (the
                        # level's own or these, the fewer).
                        e.send("go nodes 1000000")
                        lines = e.lines_until("bestmove", TIMEOUT * 6)
                        played.append((lines[-1].split()[1], dict(info_fields(lines[-2]))["nodes"]))
                    answers.append(played)
            self.assertEqual(answers[0], answers[1], f"level {elo}: moves and nodes, twice")
            self.assertEqual(answers[0], answers[2], f"level {elo}: one process and the pool")


if __name__ == "__main__":
    unittest.main()
