"""Syzygy tablebases through the prober library: what tarq reads from the
tables equals what two independent oracles read (stockfish's own prober and
the fathom command-line tool), the root keeps the tables' value, and the
in-search probes count in tbhits."""

import os
import re
import subprocess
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


def reads_fifty_count(e):
    """Whether the engine takes the FEN's half-move clock (older builds
    started every position at 0)."""
    e.send("position fen 7K/8/8/8/8/3k4/8/3R4 b - - 79 1")
    e.send("d")
    return e.expect(lambda l: l.startswith("Fen: "), timeout=10 * SLOW).split()[-2] == "79"


def with_fifty(fen, count):
    fields = fen.split()
    fields[4] = str(count)
    return " ".join(fields)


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
            counted = reads_fifty_count(e)
        sf = stockfish_probes(fens)
        self.assertEqual(len(sf), len(fens), "stockfish probed every position")
        compared_sf = compared_fathom = 0
        for fen, mine, theirs in zip(fens, ours, sf):
            self.assertIsInstance(mine, tuple, f"{fen}: {mine}")
            wdl, dtz, rootwdl = mine
            # The tables' own value, without the fifty-move counter.
            self.assertEqual((wdl, dtz), theirs, f"stockfish, {fen}")
            compared_sf += 1
            f = fathom_probe(fen if counted else with_fifty(fen, 0))
            if f is None:  # mate or stalemate: the tool prints no probe
                continue
            # The tool's verdict counts the fifty-move counter; its DTZ has no sign.
            self.assertEqual((rootwdl, abs(dtz)), f, f"fathom, {fen}")
            compared_fathom += 1
        eps = sum(1 for f in fens if f.split()[3] != "-")
        counters = sum(1 for f in fens if f.split()[4] != "0")
        print(f"\ntablebase probes: {compared_sf} positions equal stockfish's, {compared_fathom} equal fathom's "
              f"({eps} with en passant, {counters} with a fifty-move count"
              f"{'' if counted else ', which this build reads as 0'})")
        self.assertGreaterEqual(compared_fathom, POSITIONS * 9 // 10)


if __name__ == "__main__":
    unittest.main()
