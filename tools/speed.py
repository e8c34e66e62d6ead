#!/usr/bin/env python3
"""Speed of tarq beside Debian's stockfish and toga2, measured in one run.

    python3 tools/speed.py [--tarq build/tarq] [--runs 3] [--movetime 2000]

Three measures, each taken --runs times with the engines in turn (so that
a change in the machine's load falls on all of them), reported as the
median of the runs:

- bench: the nodes per second that `tarq bench` and `stockfish bench`
  report, each with its own default depth, positions and hash size;
- perft: leaves per second of the same two counts (the start position to
  depth 6, the second standard perft position to depth 5) with "perft N"
  (tarq) and "go perft N" (stockfish), timed from the command to the
  "Nodes searched" line;
- fixed positions: five positions (the start, two middlegames, a rook
  endgame, the second perft position), each searched with "go movetime"
  from a new game, one thread and a 64 MB hash; the nodes of the last
  report over the time from "go" to "bestmove", for the whole set.

Every engine runs as one process with one search thread. The last columns
are tarq's rate divided by each peer's, the median of the runs' ratios
(each run measures the engines one after the other, so a ratio compares
rates taken minutes apart at most). --baseline adds a second tarq binary,
for the same figures before and after a change. Exits with status 2 when
an engine is missing or misbehaves.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_engine  # noqa: E402
from uci_engine import find_engine, parse_info  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
POSITIONS = [
    START,
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b1nbppp/pp1ppn2/8/2PNP3/1PN1B3/P3BPPP/R2Q1RK1 w - - 0 11",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    KIWIPETE,
]
PERFTS = [(START, 6, 119060324), (KIWIPETE, 5, 193690690)]


class Failure(Exception):
    pass


class Uci(uci_engine.UciProcess):
    """One engine process spoken to line by line, its faults as Failure."""

    def __init__(self, path, name):
        super().__init__([path], name, capture_stderr=False)

    def send(self, line):
        try:
            super().send(line)
        except uci_engine.UciError as error:
            raise Failure(error) from None

    def until(self, prefix, timeout):
        """The lines up to and including the first that starts with prefix."""
        try:
            lines = self.read_until(lambda text: text.strip().startswith(prefix), timeout)
        except uci_engine.UciTimeout:
            raise Failure(f"{self.name}: no answer in time") from None
        except uci_engine.UciClosed:
            raise Failure(f"{self.name}: the process ended") from None
        return [text.strip() for text in lines]

    def ready(self):
        self.send("isready")
        self.until("readyok", 60)

    def close(self):
        self.quit(10)
        super().close()


def start(path, name, options):
    engine = Uci(path, name)
    engine.send("uci")
    engine.until("uciok", 60)
    for option, value in options:
        engine.send(f"setoption name {option} value {value}")
    engine.ready()
    return engine


def bench_rate(command, pattern):
    """Runs a bench command line and reads the node rate it reports."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    match = re.search(pattern, result.stdout)
    if result.returncode != 0 or not match:
        raise Failure(f"{command[0]} bench: no node rate in its output")
    return int(match.group(1))


def perft_rate(engine, command):
    """Leaves per second over PERFTS; checks every count."""
    leaves, seconds = 0, 0.0
    for fen, depth, expected in PERFTS:
        engine.send(f"position fen {fen}")
        engine.ready()
        begin = time.monotonic()
        engine.send(f"{command} {depth}")
        lines = engine.until("Nodes searched", 600)
        elapsed = time.monotonic() - begin
        count = int(lines[-1].split(":")[1])
        if count != expected:
            raise Failure(f"{engine.name}: perft {depth} gave {count}, expected {expected}")
        engine.ready()  # the rest of its output
        leaves += count
        seconds += elapsed
    return leaves / seconds


def search_rate(engine, movetime):
    """Nodes per second over POSITIONS searched for movetime ms each."""
    nodes, seconds = 0, 0.0
    for fen in POSITIONS:
        engine.send("ucinewgame")
        engine.send(f"position fen {fen}")
        engine.ready()
        begin = time.monotonic()
        engine.send(f"go movetime {movetime}")
        lines = engine.until("bestmove", movetime / 1000 + 30)
        elapsed = time.monotonic() - begin
        counts = [f["nodes"] for f in map(parse_info, lines) if "nodes" in f]
        if not counts:
            raise Failure(f"{engine.name}: no node count before bestmove")
        nodes += counts[-1]
        seconds += elapsed
    return nodes / seconds


def find(name, given):
    path = given or find_engine(name)
    if not path or not os.access(path, os.X_OK):
        raise Failure(f"{name} not found (tools/install-deps.sh toga2 installs the peers)")
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tarq", default=os.path.join(REPO, "build", "tarq"))
    parser.add_argument("--baseline", help="another tarq binary measured beside it (before and after a change)")
    parser.add_argument("--stockfish")
    parser.add_argument("--toga2")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--movetime", type=int, default=2000, help="ms per position")
    args = parser.parse_args()

    tarq_bench = r"Nodes/second: (\d+)"
    # Per engine: its path, its UCI options, its perft command and bench pattern.
    engines = {"tarq": (find("tarq", args.tarq), [("Threads", 1), ("Hash", 64)], "perft", tarq_bench)}
    if args.baseline:
        engines["baseline"] = (find("tarq", args.baseline), [("Threads", 1), ("Hash", 64)], "perft", tarq_bench)
    engines["stockfish"] = (find("stockfish", args.stockfish), [("Threads", 1), ("Hash", 64)], "go perft",
                            r"Nodes/second\s*:\s*(\d+)")
    engines["toga2"] = (find("toga2", args.toga2), [("Hash", 64), ("OwnBook", "false")], None, None)

    runs = []  # per run: (measure, engine) -> rate
    for run in range(args.runs):
        print(f"run {run + 1} of {args.runs} ...", file=sys.stderr, flush=True)
        rates = {}
        for name, (path, options, perft, bench) in engines.items():
            if bench:
                rates[("bench", name)] = bench_rate([path, "bench"], bench)
        for name, (path, options, perft, bench) in engines.items():
            engine = start(path, name, options)
            try:
                if perft:
                    rates[("perft", name)] = perft_rate(engine, perft)
                rates[("positions", name)] = search_rate(engine, args.movetime)
            finally:
                engine.close()
        runs.append(rates)

    rows = [("bench", "bench nodes/s"), ("perft", "perft nodes/s"),
            ("positions", f"{len(POSITIONS)} positions, {args.movetime} ms each, nodes/s")]
    names = list(engines)
    peers = [n for n in names if n != "tarq"]
    print(f"speed: median of {args.runs} runs, one process and one thread per engine; "
          "a ratio is the median of the runs' ratios")
    print(f"{'':<40}" + "".join(f"{n:>14}" for n in names) + "".join(f"{'tarq/' + p:>17}" for p in peers))
    for measure, label in rows:
        cells, ratios = "", ""
        for n in names:
            values = [r[(measure, n)] for r in runs if (measure, n) in r]
            cells += f"{statistics.median(values):>14,.0f}" if values else f"{'-':>14}"
        for p in peers:
            values = [r[(measure, "tarq")] / r[(measure, p)] for r in runs if (measure, p) in r]
            ratios += f"{statistics.median(values):>17.2f}" if values else f"{'-':>17}"
        print(f"{label:<40}{cells}{ratios}")


if __name__ == "__main__":
    try:
        main()
    except Failure as error:
        print(f"speed: {error}", file=sys.stderr)
        sys.exit(2)
