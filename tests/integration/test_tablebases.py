"""Syzygy tablebases through the prober library: what tarq reads from the
tables equals what two independent oracles read (stockfish's own prober and
the fathom command-line tool), the root keeps the tables' value, and the
in-search probes count in tbhits."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tablebase_positions
from engine import SLOW, Engine

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.normpath(os.path.join(HERE, "..", "data", "syzygy"))
STOCKFISH = "/usr/games/stockfish"
FATHOM = "/usr/games/fathom"
POSITIONS = 300

SF_WDL = {"Win": "win", "Cursed win": "cursed-win", "Draw": "draw", "Blessed loss": "blessed-loss", "Loss": "loss"}
FATHOM_WDL = {"Win": "win", "CursedWin": "cursed-win", "Draw": "draw", "BlessedLoss": "blessed-loss",
              "Loss": "loss"}


def open_tables(e, path=TABLES):
    e.send(f"setoption name SyzygyPath value {path}")
    e.send("isready")
    return e.lines_until("readyok", timeout=30 * SLOW)


def tarq_probe(e, fen):
    e.send(f"position fen {fen}")
    e.send("tbprobe")
    line = e.expect(lambda l: l.startswith("info string tbprobe"), timeout=10 * SLOW)
    m = re.match(r"info string tbprobe wdl (\S+) dtz (-?\d+) rootwdl (\S+)$", line)
    return (m.group(1), int(m.group(2)), m.group(3)) if m else line


def stockfish_probes(fens):
    script = f"setoption name SyzygyPath value {TABLES}\n" + "".join(f"position fen {f}\nd\n" for f in fens)
    out = subprocess.run([STOCKFISH], input=script + "quit\n", capture_output=True, text=True, timeout=120).stdout
    wdl = re.findall(r"Tablebases WDL:\s+(\w+(?: \w+)?) \(", out)
    dtz = re.findall(r"Tablebases DTZ:\s+(-?\d+) \(", out)
    return list(zip([SF_WDL[w] for w in wdl], map(int, dtz)))


def fathom_probe(fen):
    out = subprocess.run([FATHOM, f"--path={TABLES}", fen], capture_output=True, text=True, timeout=30).stdout
    wdl = re.search(r'\[WDL "(\w+)"\]', out)
    dtz = re.search(r'\[DTZ "(-?\d+)"\]', out)
    return (FATHOM_WDL[wdl.group(1)], int(dtz.group(1))) if wdl and dtz else None


@unittest.skipUnless(os.path.exists(STOCKFISH) and os.path.exists(FATHOM), "stockfish or fathom not installed")
class ProbeOracleTest(unittest.TestCase):
    def test_wdl_and_dtz_equal_both_oracles(self):
        fens = tablebase_positions.table(POSITIONS)
        with Engine() as e:
            found = open_tables(e)
            self.assertTrue(any("found 35 tablebases with up to 4 men" in l for l in found), found)
            ours = [tarq_probe(e, f) for f in fens]
        sf = stockfish_probes(fens)
        self.assertEqual(len(sf), len(fens), "stockfish probed every position")
        compared_sf = compared_fathom = 0
        for fen, mine, theirs in zip(fens, ours, sf):
            self.assertIsInstance(mine, tuple, f"{fen}: {mine}")
            wdl, dtz, rootwdl = mine
            # The tables' own value, without the fifty-move counter.
            self.assertEqual((wdl, dtz), theirs, f"stockfish, {fen}")
            compared_sf += 1
            f = fathom_probe(fen)
            if f is None:  # mate or stalemate: the tool prints no probe
                continue
            # The tool's verdict counts the fifty-move counter; its DTZ has no sign.
            self.assertEqual((rootwdl, abs(dtz)), f, f"fathom, {fen}")
            compared_fathom += 1
        eps = sum(1 for f in fens if f.split()[3] != "-")
        counters = sum(1 for f in fens if f.split()[4] != "0")
        print(f"\ntablebase probes: {compared_sf} positions equal stockfish's, {compared_fathom} equal fathom's "
              f"({eps} with en passant, {counters} with a fifty-move count)")
        self.assertGreaterEqual(compared_fathom, POSITIONS * 9 // 10)


def fathom_moves(fen):
    """The tool's WDL, DTZ and the winning, drawing and losing moves (SAN)."""
    out = subprocess.run([FATHOM, f"--path={TABLES}", fen], capture_output=True, text=True, timeout=30).stdout
    field = {k: v for k, v in re.findall(r'\[(\w+) "([^"]*)"\]', out)}
    moves = {k: [m for m in field.get(k + "Moves", "").split(", ") if m] for k in ("Winning", "Drawing", "Losing")}
    return field.get("WDL"), int(field.get("DTZ", "0")), moves


@unittest.skipUnless(os.path.exists(FATHOM), "fathom not installed")
class GamePositionsTest(unittest.TestCase):
    """The start positions of make tb-games are what they claim: won for the
    side to move well within the fifty-move rule, or drawn with moves that
    lose and no capture or check to hand."""

    def test_positions_as_the_tables_see_them(self):
        data = os.path.join(HERE, "..", "data")
        for name, wdl in (("tb-wins.epd", "Win"), ("tb-draws.epd", "Draw")):
            with open(os.path.join(data, name)) as f:
                lines = [l for l in f if l.strip() and not l.startswith("#")]
            self.assertEqual(len(lines), 20 if wdl == "Win" else 10, name)
            for line in lines:
                fen, note = (part.strip() for part in line.split(";"))
                with self.subTest(fen=fen):
                    self.assertEqual(fen.split()[4], "0", "the fifty-move count starts at 0")
                    got, dtz, moves = fathom_moves(fen)
                    count = {k: len(v) for k, v in moves.items()}
                    self.assertEqual(got, wdl, note)
                    if wdl == "Win":
                        self.assertLessEqual(dtz, 60, note)
                        self.assertIn(f"DTZ {dtz} plies, {count['Winning']} of", note)
                    else:
                        self.assertGreaterEqual(count["Losing"], 3, note)
                        self.assertFalse([m for v in moves.values() for m in v if "x" in m or "+" in m], note)
                        self.assertIn(f"{count['Drawing']} of {count['Drawing'] + count['Losing']} moves hold", note)


# (case, FEN, moves that keep the tables' value, options): most other moves
# change it.
ROOT_CASES = [
    # Only the two king moves keep the win; Qf4 loses the queen.
    ("KQvKR win", "8/8/8/8/4r2K/6Q1/8/7k w - - 0 1", {"h4g5", "h4h5"}, {}),
    # Black holds the draw only with Nd2; eight moves lose.
    ("KRvKN draw", "8/8/8/8/4K3/1n3R2/8/6k1 b - - 0 1", {"b3d2"}, {}),
    # Three moves hold the draw, four lose.
    ("KRvKB draw", "3b4/4RK2/7k/8/8/8/8/8 b - - 0 1", {"h6g5", "h6h5", "d8e7"}, {}),
    # 80 reversible plies before the win of DTZ 25: a cursed win. With the
    # fifty-move rule counted it is a draw, and the king moves still rank
    # first (they keep the most); without it they are the only wins.
    ("cursed win, rule on", "8/8/8/8/4r2K/6Q1/8/7k w - - 80 1", {"h4g5", "h4h5"}, {"Syzygy50MoveRule": "true"}),
    ("cursed win, rule off", "8/8/8/8/4r2K/6Q1/8/7k w - - 80 1", {"h4g5", "h4h5"}, {"Syzygy50MoveRule": "false"}),
]


class RootRankingTest(unittest.TestCase):
    def test_the_move_played_keeps_the_tables_value(self):
        with Engine() as e:
            open_tables(e)
            for case, fen, keep, options in ROOT_CASES:
                with self.subTest(case):
                    for name, value in options.items():
                        e.send(f"setoption name {name} value {value}")
                    e.send("isready")
                    e.expect("readyok", timeout=30 * SLOW)
                    e.send(f"position fen {fen}")
                    e.send("go depth 10")
                    lines = e.lines_until(lambda l: l.startswith("bestmove"), timeout=60 * SLOW)
                    self.assertIn(lines[-1].split()[1], keep, lines[-3:])
                    hits = [int(m.group(1)) for m in (re.search(r" tbhits (\d+)", l) for l in lines) if m]
                    self.assertTrue(hits and hits[-1] > 0, lines[-3:])
                    # Every line with nodes has tbhits.
                    self.assertFalse([l for l in lines if " nodes " in l and " tbhits " not in l])

    def test_searchmoves_and_multipv_keep_working(self):
        with Engine() as e:
            open_tables(e)
            e.send("position fen 8/8/8/8/4r2K/6Q1/8/7k w - - 0 1")
            # A restriction to losing moves is obeyed: the tables rank only the moves allowed.
            e.send("go depth 6 searchmoves g3f4 h4h3")
            self.assertIn(e.expect(lambda l: l.startswith("bestmove"), 30 * SLOW).split()[1], {"g3f4", "h4h3"})
            e.send("setoption name MultiPV value 3")
            e.send("go depth 6")
            lines = e.lines_until(lambda l: l.startswith("bestmove"), 30 * SLOW)
            last = [l for l in lines if l.startswith("info multipv ") and " depth 6 " in l][-3:]
            firsts = [l.split(" pv ")[1].split()[0] for l in last]
            self.assertEqual(len(firsts), 3, lines[-5:])
            self.assertEqual(set(firsts[:2]), {"h4g5", "h4h5"}, last)

    def test_multipv_lists_the_best_ranked_moves_first_at_every_depth(self):
        # (case, FEN, MultiPV, the moves of the best rank): the lines below
        # them are of a worse rank, whatever their evaluation.
        cases = [("KQvKR win", "8/8/8/8/4r2K/6Q1/8/7k w - - 0 1", 5, {"h4g5", "h4h5"}),
                 ("KRvKN draw", "8/8/2n5/1K1k4/8/8/8/R7 b - - 0 1", 6, {"c6e5", "c6e7", "c6d4", "c6b8"})]
        with Engine() as e:
            open_tables(e)
            for case, fen, lines, best in cases:
                with self.subTest(case):
                    e.send(f"setoption name MultiPV value {lines}")
                    e.send(f"position fen {fen}")
                    e.send("go depth 8")
                    said = e.lines_until(lambda l: l.startswith("bestmove"), 30 * SLOW)
                    firsts, blocks = [], 0
                    for line in said:
                        m = re.match(r"info multipv (\d+) depth (\d+) .* pv (\S+)", line)
                        if not m:
                            continue
                        firsts.append(m.group(3))
                        if int(m.group(1)) == lines:
                            self.assertEqual(set(firsts[-lines:][: len(best)]), best, f"depth {m.group(2)}")
                            blocks += 1
                    self.assertGreaterEqual(blocks, 8, said[-3:])

    def test_table_scores_are_centipawns_above_every_evaluation(self):
        # (case, FEN, MultiPV, move, sign): the line of the move reaches the
        # tables far from any mate the search could see, so its score is
        # in the tables' band, as centipawns, never a mate.
        cases = [("a capture into a won KBNvK", "7k/8/8/3n4/4K3/8/8/2B3N1 w - - 0 1", 1, "e4d5", 1),
                 ("Qf4 loses the queen to a KRvK", "8/8/8/8/4r2K/6Q1/8/7k w - - 0 1", 5, "g3f4", -1)]
        band = 29000 - 256
        with Engine() as e:
            open_tables(e)
            for case, fen, lines, move, sign in cases:
                with self.subTest(case):
                    e.send(f"setoption name MultiPV value {lines}")
                    e.send(f"position fen {fen}")
                    e.send("go depth 10")
                    said = e.lines_until(lambda l: l.startswith("bestmove"), 30 * SLOW)
                    self.assertFalse([l for l in said if " score mate " in l], said[-3:])
                    scores = [int(m.group(1)) for m in (re.search(rf" score cp (-?\d+) .* pv {move}\b", l)
                                                        for l in said) if m]
                    self.assertTrue(scores and sign * scores[-1] > band, (scores[-3:], said[-3:]))


def table_file(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read_table(name):
    with open(os.path.join(TABLES, name), "rb") as f:
        return f.read()


class BadInputTest(unittest.TestCase):
    def check(self, e, path, expected, found):
        lines = open_tables(e, path)
        said = " | ".join(l for l in lines if l.startswith("info string"))
        for text in expected:
            self.assertIn(text, said)
        summary = [l for l in lines if "found" in l and "tablebases" in l]
        self.assertTrue(summary, said)
        self.assertIn(found, summary[-1])
        # The engine goes on playing.
        e.send("position fen 8/8/8/8/8/2k5/8/KQ5r w - - 0 1")
        e.send("go depth 6")
        e.expect(lambda l: l.startswith("bestmove"), timeout=30 * SLOW)

    def test_bad_folders_and_files(self):
        good = read_table("KQvKR.rtbw")
        with tempfile.TemporaryDirectory() as tmp, Engine() as e:
            empty = os.path.join(tmp, "empty")
            os.mkdir(empty)
            mixed = os.path.join(tmp, "mixed")
            os.mkdir(mixed)
            for name in ("KRvK.rtbw", "KRvK.rtbz", "KQvKR.rtbz"):
                shutil.copy(os.path.join(TABLES, name), mixed)
            table_file(mixed, "KQvKR.rtbw", good[: len(good) // 2 + 7])           # truncated
            table_file(mixed, "KQvK.rtbw", b"")                                   # empty
            table_file(mixed, "KPvK.rtbw", bytes(64 * 10 + 16))                   # right size, no header
            table_file(mixed, "KNvK.rtbw", b"not a table at all\n")               # text
            table_file(mixed, "README.txt", b"notes")                             # no table name: ignored
            piped = os.path.join(tmp, "piped")
            os.mkdir(piped)
            shutil.copy(os.path.join(TABLES, "KRvK.rtbw"), piped)
            os.mkfifo(os.path.join(piped, "KQvK.rtbw"))                           # opening it would hang
            cases = [
                ("missing folder", os.path.join(tmp, "nowhere"), ["cannot be opened"], "found no tablebases"),
                ("folder without tables", empty, ["holds no table"], "found no tablebases"),
                ("bad files beside good ones", mixed,
                 ["KQvKR.rtbw is truncated", "KQvK.rtbw is empty", "KPvK.rtbw is not a table",
                  "KNvK.rtbw is truncated"], "found 1 tablebases with up to 3 men"),
                ("a pipe named as a table", piped, ["no file"], "found no tablebases"),
                ("10,000 characters", "/" + "x" * 9999, ["cannot be opened"], "found no tablebases"),
                ("given twice", f"{TABLES}:{TABLES}", ["given twice"], "found 35 tablebases with up to 4 men"),
                ("a good folder after a missing one", f"{tmp}/nowhere:{TABLES}", ["cannot be opened"],
                 "found 35 tablebases"),
            ]
            for case, path, expected, found in cases:
                with self.subTest(case):
                    self.check(e, path, expected, found)
            if os.geteuid() != 0:  # root reads every file
                locked = os.path.join(tmp, "locked")
                os.mkdir(locked)
                shutil.copy(os.path.join(TABLES, "KRvK.rtbw"), locked)
                table_file(locked, "KQvK.rtbw", read_table("KQvK.rtbw"))
                os.chmod(os.path.join(locked, "KQvK.rtbw"), 0)
                self.check(e, locked, ["KQvK.rtbw cannot be read"], "found 1 tablebases")
            # The truncated KQvKR table is not used: its position is not probed.
            self.check(e, mixed, [], "found 1")
            e.send("position fen 8/8/8/8/4r2K/6Q1/8/7k w - - 0 1")
            e.send("tbprobe")
            self.assertIn("not in the tables", e.expect(lambda l: l.startswith("info string tbprobe"), 10 * SLOW))


class PoolTest(unittest.TestCase):
    def test_every_process_probes(self):
        with Engine() as e:
            e.send("setoption name Threads value 4")
            open_tables(e)
            # Six men that trade down into the tables.
            e.send("position fen 8/5k2/3p4/2pP4/2P2K2/8/6R1/6r1 w - - 0 1")
            e.send("go movetime 3000")
            lines = e.lines_until(lambda l: l.startswith("bestmove"), timeout=60 * SLOW)
            self.assertGreater(int(re.search(r" tbhits (\d+)", lines[-2]).group(1)), 0, lines[-2])
            e.send("pool")
            pool = [e.expect(lambda l: l.startswith("info string pool process"), 10 * SLOW) for _ in range(4)]
            hits = [int(re.search(r" tbhits (\d+)", l).group(1)) for l in pool]
            print(f"\ntbhits by process with Threads 4: {hits}")
            self.assertTrue(all(h > 0 for h in hits), pool)


if __name__ == "__main__":
    unittest.main()
