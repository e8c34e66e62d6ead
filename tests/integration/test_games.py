"""Complete games of tarq against stockfish, every move checked by a referee.

The games are played by tools/match.py. Its own checks are tested first
with a scripted engine (fake_uci.py): each kind of fault must be seen, and
each way a game ends must be recognised, or a clean match would prove
nothing.
"""

import io
import os
import sys
import unittest

from engine import SANITIZED, binary, timing

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import chesspos  # noqa: E402
import match  # noqa: E402

STOCKFISH = match.find_stockfish()
FAKE = os.path.join(HERE, "fake_uci.py")
NO_STOCKFISH = "stockfish is not installed (tools/install-deps.sh installs it)"

RUY_LOPEZ = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6"
# From the Ruy Lopez, the knights go back and forth: the position after
# a7a6 comes again after ply 10 and a third time after ply 14.
SHUFFLE = RUY_LOPEZ + " f3g1 c6b8 g1f3 b8c6 f3g1 c6b8 g1f3 b8c6"
FOOLS_MATE = "f2f3 e7e5 g2g4 d8h4"
# Stalemate after White's 10th move.
STALEMATE = ("e2e3 a7a5 d1h5 a8a6 h5a5 h7h5 h2h4 a6h6 a5c7 f7f6 "
             "c7d7 e8f7 d7b7 d8d3 b7b8 d3h7 b8c8 f7g6 c8e6")


@unittest.skipUnless(STOCKFISH, NO_STOCKFISH)
class HarnessTest(unittest.TestCase):
    def play(self, script, opening, white_fault=(), black_fault=(), tc=(1000, 0), start_fen=None, **kw):
        white = match.Side("tarq", [sys.executable, FAKE, script, *white_fault])
        black = match.Side("other", [sys.executable, FAKE, script, *black_fault])
        m = match.Match(white, black, STOCKFISH, *tc, margin_s=kw.pop("margin_s", 1.0), **kw)
        game = m.play(match.Game(1, 0, True, opening=opening, start_fen=start_fen))
        self.assertIsNone(game.error)
        return game

    def test_every_opening_is_legal(self):
        referee = match.Referee(STOCKFISH)
        try:
            for number, line in enumerate(match.OPENINGS, 1):
                moves = line.split()
                self.assertTrue(2 <= len(moves) <= 6, f"opening {number}: {line}")
                for i, move in enumerate(moves):
                    legal = referee.examine(moves[:i]).legal
                    self.assertIn(move, legal, f"opening {number}: {line}")
        finally:
            referee.close()
        self.assertEqual(len(set(match.OPENINGS)), len(match.OPENINGS), "an opening is listed twice")

    def test_checkmate(self):
        game = self.play(FOOLS_MATE, "f2f3 e7e5 g2g4")
        self.assertEqual((game.result, game.reason, len(game.moves), game.faults),
                         ("0-1", "checkmate", 4, []))

    def test_a_start_position_with_black_to_move(self):
        # Black mates at once: Black must be asked for the first move, and
        # the side at fault or mated is the one to move.
        fen = "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1"
        cases = [((), ("0-1", "checkmate", 1, [])),
                 (("illegal", "0"), ("1-0", "illegal move by other", 0, [("other", match.ILLEGAL)]))]
        for fault, expected in cases:
            with self.subTest(fault=fault):
                game = self.play("a8a1", "", black_fault=fault, start_fen=fen)
                self.assertEqual((game.result, game.reason, len(game.moves), [f[:2] for f in game.faults]),
                                 expected)
        # Each position once, tarq the side to move.
        games = match.schedule(3, book=[fen, "8/8/8/8/8/2k5/8/KQ5r w - - 0 1"], to_move=True)
        self.assertEqual([(g.start_fen.split()[1], g.tarq_white) for g in games],
                         [("b", False), ("w", True), ("b", False)])

    def test_stalemate(self):
        game = self.play(STALEMATE, "e2e3 a7a5")
        self.assertEqual((game.result, game.reason, len(game.moves)), ("1/2-1/2", "stalemate", 19))

    def test_threefold_repetition_on_the_third_occurrence(self):
        game = self.play(SHUFFLE, RUY_LOPEZ)
        self.assertEqual((game.result, game.reason, len(game.moves), game.faults),
                         ("1/2-1/2", "threefold repetition", 14, []))

    def test_ply_cap(self):
        game = self.play(SHUFFLE, RUY_LOPEZ, max_plies=9)
        self.assertEqual((game.result, game.reason, len(game.moves)),
                         ("1/2-1/2", "adjudicated at 9 plies", 9))

    def test_insufficient_material(self):
        dead = ["8/8/4k3/8/8/3K4/8/8 w - - 0 1",
                "8/8/4k3/8/8/3K4/6N1/8 b - - 0 1",
                "8/8/4k3/8/2b5/3K4/8/8 w - - 0 1",
                "8/8/4k3/8/2b5/3K4/8/5B2 w - - 0 1"]    # bishops on light squares
        alive = ["8/8/4k3/8/8/3K4/6P1/8 w - - 0 1",
                 "8/8/4k3/8/8/3K4/6R1/8 w - - 0 1",
                 "8/8/4k3/8/2n5/3K4/6N1/8 w - - 0 1",
                 "8/8/4k3/8/2b5/3K4/8/4B3 w - - 0 1",   # light and dark bishops
                 "8/8/4k3/8/8/3K4/5NN1/8 w - - 0 1"]
        for fen in dead:
            self.assertTrue(match.insufficient_material(fen), fen)
        for fen in alive:
            self.assertFalse(match.insufficient_material(fen), fen)

    def test_each_fault_loses_the_game_for_the_side_at_fault(self):
        # Black's first move after the opening is ply 7.
        cases = [("illegal", match.ILLEGAL, 7), ("null", match.ILLEGAL, 7),
                 ("hang", match.HANG, 7), ("crash", match.CRASH, 7),
                 ("slow", match.TIME, 7),
                 # The second bestmove shows before Black's next move.
                 ("double", match.PROTOCOL, 9)]
        for fault, kind, plies in cases:
            with self.subTest(fault=fault):
                game = self.play(SHUFFLE, RUY_LOPEZ, black_fault=(fault, "7"))
                self.assertEqual((game.result, len(game.moves)), ("1-0", plies))
                self.assertEqual([(who, k) for who, k, _ in game.faults], [("other", kind)],
                                 game.report)
                self.assertIn(RUY_LOPEZ, game.report)
                summary = match.Summary([game], "tarq")
                self.assertEqual((summary.wins, summary.losses), (1, 0))
                self.assertEqual(sum(summary.tarq_faults.values()), 0)
                self.assertEqual(summary.other_faults[kind], 1)

    def test_report_faults_are_counted_and_the_game_goes_on(self):
        # Ply 6 is White's first move after the opening; a clean run is the
        # case without a fault.
        cases = [(None, set()), ("blind", {match.UNSEARCHED, match.INCOMPLETE}),
                 ("pvpast", {match.PV_PAST}),
                 ("bare", {match.UNSEARCHED, match.INCOMPLETE})]
        for fault, kinds in cases:
            with self.subTest(fault=fault):
                game = self.play(SHUFFLE, RUY_LOPEZ, white_fault=(fault, "6") if fault else ())
                self.assertEqual((game.reason, game.faults), ("threefold repetition", []))
                self.assertEqual({k for k, _ in game.report_faults}, kinds, game.report_faults)
                self.assertEqual(game.report_moves, 4)
                self.assertTrue(all(m.startswith("ply 7") for _, m in game.report_faults))
                self.assertEqual(sum(match.Summary([game], "tarq").report_faults.values()),
                                 len(game.report_faults))

    def test_a_line_ends_where_the_game_would(self):
        after = chesspos.Position.from_fen
        shuffle = "g1f3 g8f6 f3g1 f6g8 g1f3"
        cases = [
            # (start FEN, game moves before the line, line, the move played too late)
            (chesspos.START_FEN, "", shuffle, (4, "after a repetition")),
            (chesspos.START_FEN, "", "g1f3 g8f6 f3g1 f6g8", None),
            # A position of the game before the line counts.
            (chesspos.START_FEN, "g1f3 g8f6 f3g1 f6g8", "g1f3 g8f6", (1, "after a repetition")),
            # The clock reaches 100 with the line's second move.
            ("4k3/8/8/8/8/8/8/4K2R w K - 98 80", "", "h1h2 e8d8 h2h3", (2, "after the fifty-move rule")),
            ("4k3/8/8/8/8/8/P7/4K2R w K - 98 80", "", "a2a3 e8d8 h1h2 d8e8", None),
            # Castling rights and a takeable en-passant square make positions differ.
            ("4k3/8/8/8/8/8/8/4K2R w K - 0 1", "", "e1f1 e8d8 f1e1 d8e8 e1f1", None),
            # Chess960 castling takes the right of the other rook too: the
            # position after it comes again when that rook goes and returns.
            ("1r2k3/8/8/8/8/8/8/1R3K1R w HB - 0 1", "", "f1h1 e8d8 b1a1 d8e8 a1b1 e8d8",
             (5, "after a repetition")),
            ("4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", "", "a2a4 e8d8 e1d1 d8e8 d1e1 e8d8", None),
            (chesspos.START_FEN, "", "e7e5", (0, "no such man")),
        ]
        for fen, game, line, expected in cases:
            with self.subTest(fen=fen, game=game, line=line):
                position, history = after(fen), []
                for move in game.split():
                    history.append(position.key)
                    position = position.play(move)
                self.assertEqual(chesspos.line_overrun(history, position, line.split()), expected)

    def test_castling_in_the_position_tracker(self):
        # The king's two-square move and, in Chess960 text, the king taking
        # its own rook; every right of the castling side goes.
        after = chesspos.Position.from_fen
        cases = [
            ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"),
            ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 2"),
            ("1r2k3/8/8/8/8/8/8/1R3K1R w HB - 0 1", "f1h1", "1r2k3/8/8/8/8/8/8/1R3RK1 b - - 1 1"),
            ("1r2k3/8/8/8/8/8/8/1R3K1R w HB - 0 1", "f1b1", "1r2k3/8/8/8/8/8/8/2KR3R b - - 1 1"),
            ("4k3/8/8/8/8/8/8/2RK4 w C - 0 1", "d1c1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"),
            ("6kr/8/8/8/8/8/8/4K3 b h - 0 1", "g8h8", "5rk1/8/8/8/8/8/8/4K3 w - - 1 2"),
            ("4k3/8/8/8/8/8/8/4K1RR w G - 0 1", "e1g1", "4k3/8/8/8/8/8/8/5RKR b - - 1 1"),
        ]
        for fen, move, expected in cases:
            with self.subTest(fen=fen, move=move):
                self.assertEqual(after(fen).play(move).key, after(expected).key)

    def test_bad_exit_after_a_finished_game(self):
        game = self.play(SHUFFLE, RUY_LOPEZ, white_fault=("badexit", "0"))
        self.assertEqual(game.reason, "threefold repetition")
        self.assertEqual([(who, k) for who, k, _ in game.faults], [("tarq", match.EXIT)])
        self.assertIn("exit status 1", game.report)

    def test_kept_engines_get_a_new_game_and_a_dead_one_is_replaced(self):
        # Kept between games, an engine hears "uci" once and "ucinewgame"
        # before every game; one that ended meanwhile loses the next game
        # and is started again; a bad exit after the last game still counts.
        white = match.Side("tarq", [sys.executable, FAKE, FOOLS_MATE])
        black = match.Side("other", [sys.executable, FAKE, FOOLS_MATE, "badexit"])
        m = match.Match(white, black, STOCKFISH, 1000, 0, margin_s=1.0, keep_engines=True)
        slot = match.EngineSlot()

        def play(number):
            game = m.play(match.Game(number, 0, number % 2 == 1, opening="f2f3 e7e5 g2g4"), slot)
            self.assertIsNone(game.error)
            return game, {name: uci.pid for name, (uci, _) in slot.engines.items()}

        first, pids = play(1)
        second, again = play(2)
        self.assertEqual(again, pids)
        self.assertEqual((first.reason, second.reason, first.faults, second.faults),
                         ("checkmate", "checkmate", [], []))
        for uci, _ in slot.engines.values():
            self.assertEqual([list(uci.log).count(c) for c in ("> uci", "> ucinewgame")], [1, 2])

        slot.engines["other"][0].kill()
        crashed, third = play(3)
        self.assertEqual(crashed.reason, "crash by other at new game")
        self.assertEqual(third, {"tarq": pids["tarq"]})
        last, fourth = play(4)
        self.assertEqual(last.faults, [])
        self.assertEqual(fourth["tarq"], pids["tarq"])
        self.assertNotEqual(fourth["other"], pids["other"])
        self.assertEqual([(game.number, game.faults[0][:2]) for game, _ in m.release(slot)],
                         [(4, ("other", match.EXIT))])
        self.assertEqual(slot.engines, {})

    def test_clock_counts_the_increment(self):
        # Each side makes 4 moves after the opening, a few milliseconds
        # each: its clock ends near base + 3 * increment (the increment of
        # the last move is not counted here); with time odds the opponent
        # keeps a clock of its own. The scripted moves should take under
        # 100 ms together; a loaded machine may take longer, a clock without
        # (or with a doubled, or the other side's) increment is hundreds of
        # milliseconds off.
        for opponent_tc, other_end in ((None, 1100), ((500, 100), 800)):
            with self.subTest(opponent_tc=opponent_tc):
                game = self.play(SHUFFLE, RUY_LOPEZ, tc=(200, 300), opponent_tc=opponent_tc)
                self.assertEqual(game.reason, "threefold repetition")
                for name, end in (("tarq", 1100), ("other", other_end)):
                    left = game.clock_left[name]
                    timing(f"clock use of four scripted moves ({name})", [(end - left) / 1000], 0.1)
                    self.assertGreater(left, end - 400, name)
                    self.assertLessEqual(left, end, name)

    def test_fixed_depth_games_keep_no_clock(self):
        # An empty clock is overstepped by the first move of a clocked game;
        # at a fixed depth nobody loses on time and no clock is charged.
        game = self.play(SHUFFLE, RUY_LOPEZ, tc=(0, 0), depth=3)
        self.assertEqual((game.reason, game.faults), ("threefold repetition", []))
        self.assertEqual(game.clock_left, {"tarq": 0, "other": 0})
        clocked = self.play(SHUFFLE, RUY_LOPEZ, tc=(0, 0))
        self.assertEqual([f[1] for f in clocked.faults], [match.TIME])


@unittest.skipUnless(STOCKFISH, NO_STOCKFISH)
class GamesTest(unittest.TestCase):
    def test_chess960_games_against_itself(self):
        # Start positions from the FRC book, each played with both colours;
        # the engines and the referee in Chess960 mode.
        with open(os.path.join(HERE, "..", "data", "frc-openings.epd")) as f:
            book = match.read_book(f.name)
        self.assertEqual(len(book), 960)
        starts = [book[i] for i in ((17, 518) if SANITIZED else (17, 316, 663))]
        tc = (8000, 200) if SANITIZED else (2000, 100)
        tarq = match.Side("tarq", binary(), [("Hash", 16), ("Threads", 1)])
        other = match.Side("tarq (opponent)", binary(), [("Hash", 16), ("Threads", 1)])
        m = match.Match(tarq, other, STOCKFISH, *tc, chess960=True,
                        start_timeout=30.0 if SANITIZED else 10.0)
        out = io.StringIO()
        played = match.run(m, match.schedule(2 * len(starts), book=starts), concurrency=2, out=out)
        summary = match.Summary(played, "tarq")
        castles = 0     # in Chess960 text a castling king takes its own rook
        for game in played:
            position = chesspos.Position.from_fen(game.start_fen)
            for move in game.moves:
                king, target = (position.board[chesspos.square(move[i:i + 2])] for i in (0, 2))
                castles += king in ("K", "k") and target == ("R" if king == "K" else "r")
                position = position.play(move)
        text = out.getvalue() + summary.text(other.name) + f"\ncastling moves played: {castles}"
        sys.stderr.write(text + "\n")
        self.assertEqual(summary.errors, [], text)
        self.assertEqual(summary.played, 2 * len(starts), text)
        faults = sum(summary.tarq_faults.values()) + sum(summary.other_faults.values())
        self.assertEqual(faults, 0, text)
        self.assertEqual(sum(summary.report_faults.values()), 0, text)

    def test_games_against_stockfish(self):
        # The sanitized binary is several times slower: fewer games, longer ones.
        games, tc = (4, (8000, 200)) if SANITIZED else (10, (2000, 100))
        elo = max(1320, match.engine_min_elo(STOCKFISH) or 0)
        tarq = match.Side("tarq", binary(), [("Hash", 16), ("Threads", 1)])
        opponent = match.Side(f"stockfish {elo}", STOCKFISH,
                              [("Hash", 16), ("Threads", 1),
                               ("UCI_LimitStrength", "true"), ("UCI_Elo", elo)])
        m = match.Match(tarq, opponent, STOCKFISH, *tc,
                        start_timeout=30.0 if SANITIZED else 10.0)
        out = io.StringIO()
        played = match.run(m, match.schedule(games), concurrency=2, out=out)
        summary = match.Summary(played, "tarq")
        text = out.getvalue() + summary.text(opponent.name)
        sys.stderr.write(text + "\n")
        self.assertEqual(summary.errors, [], text)
        self.assertEqual(summary.played, games, text)
        for kind in match.FAULT_KINDS:
            self.assertEqual(summary.tarq_faults[kind], 0, f"{match.PLURAL[kind]}:\n{text}")
        self.assertGreater(summary.report_moves, 0, text)
        for kind in match.REPORT_KINDS:
            self.assertEqual(summary.report_faults[kind], 0, f"{match.REPORT_PLURAL[kind]}:\n{text}")


if __name__ == "__main__":
    unittest.main()
