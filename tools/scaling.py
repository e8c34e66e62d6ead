#!/usr/bin/env python3
"""How the parallel search scales with the number of search processes.

    python3 tools/scaling.py              # what make scaling runs (hours)
    python3 tools/scaling.py --quick      # short runs, to try the tool
    python3 tools/scaling.py --only games --quick

Five measurements, each figure the median of --runs runs (3 by default),
then games:

1. Node rate: every position of NPS_POSITIONS is searched for --seconds
   (10) with 1, 2, 4, 8 and 14 processes; the rates are shown as ratios to
   one process.
2. The ceiling of that rate: N separate one-process engines searching at
   the same time (a single run each), each with a table of --hash MB like
   the pool's; what they reach together is what the machine gives N busy
   processes (shared caches, memory, clock speed, other load).
3. Two engines with 4 processes each searching at the same time, against
   one engine alone: each should keep at least 90 % of the lone rate.
4. Time to depth: every position of TTD_POSITIONS is searched to its fixed
   depth (one that a single process reaches in 20 to 60 s on the machine
   the depths were chosen on) with 1, 4, 8 and 14 processes, from an empty hash
   table; the times are shown as speed-ups over one process.
5. Short searches, as long as a move of a 5+0.05 game: every position of
   TTD_POSITIONS from a new game, to depth 14 and for 150 ms, Hash 16, with
   1, 4, 8 and 14 processes: the geometric mean of the times to the depth
   with its speed-up over one process, and the node rate with the pool's
   counters (in these searches the helpers have the least work).
6. Games, tarq against tarq through tools/match.py (every move refereed by
   stockfish), 5+0.05, --games games a pairing (200; 10 with --quick; 0
   skips them): Threads 4 against Threads 1 three games at once, Threads 8
   against 4 and Threads 14 against 8 one game at a time. Each gives the
   score, wins/draws/losses, an Elo estimate with its 95 % margin and the
   faults of both sides. A pairing that could have more processes searching
   at once (games at once times the larger Threads) than the machine has
   processors is skipped.

A closing table sets the figures against their targets: Threads 4 scores at
least 75 % against 1, Threads 8 above 55 % against 4, Threads 14 above 55 %
against 8, 14 processes reach at least 85 % of the node rate of 14 separate
engines (position 1), and 14 processes reach the depths at least 1.2 times
as fast as 8 (geometric mean). A figure not measured in the run (a section
left out, a pairing skipped) is said to be so.

Beside each figure stand the counters of the pool over the run ("pool"
command): split points opened and moves joined per second, helpers' fail-
highs, joined searches stopped (with the share of the helpers' joined
nodes that they threw away), the share of the helpers' time without work
while the master searched and why they found none (every free entry of
the active split points taken, or no split point active; joins given up
because the lock was held), and lock waits. The machine's load average
is printed at the start and the end: other work on the machine lowers the
figures.
"""

import argparse
import math
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402
import uci_engine  # noqa: E402
from uci_engine import parse_info  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NPS_POSITIONS = [
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1NBPN2/1P3PPP/R2Q1RK1 w - - 0 13",
]
# (position, depth in plies); a single process took 17 to 39 s for these
# depths on the 15-processor machine they were chosen on (load average 10;
# the last two 22 and 35 s at load average 4).
TTD_POSITIONS = [
    ("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8", 18),
    ("r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12", 18),
    ("r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 b - - 0 13", 18),
    ("2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1NBPN2/1P3PPP/R2Q1RK1 w - - 0 13", 19),
    ("rnbq1rk1/ppp1bppp/4pn2/3p2B1/2PP4/2N1PN2/PP3PPP/R2QKB1R b KQ - 0 6", 19),
    ("r1bqkb1r/1p3ppp/p1nppn2/8/3NP3/2N1B3/PPP1BPPP/R2QK2R w KQkq - 0 8", 19),
]
NPS_PROCESSES = [1, 2, 4, 8, 14]
TTD_PROCESSES = [1, 4, 8, 14]
# (Threads of the side measured, Threads of its opponent, games at once,
# the score it should reach in %, whether reaching it exactly is enough).
PAIRINGS = [(4, 1, 3, 75.0, True), (8, 4, 1, 55.0, False), (14, 8, 1, 55.0, False)]
# The short searches: a depth and a time a move of a 5+0.05 game reaches.
SHORT_DEPTH = 14
SHORT_MOVETIME_MS = 150
GAME_TC = (5000, 50)
GAME_HASH = 16
COUNTERS = ("splits", "joins", "refutations", "stopped", "lockwaits", "lockwait_us", "idle_us",
            "noneactive", "alltaken", "lockbusy", "joinednodes", "stoppednodes")


class Engine(uci_engine.UciProcess):
    """A tarq process with `threads` search processes; a fault ends the run."""

    def __init__(self, path, threads, hash_mb):
        super().__init__([path], "tarq", capture_stderr=False)
        self.threads = threads
        self.send(f"setoption name Hash value {hash_mb}")
        self.send(f"setoption name Threads value {threads}")
        self.ready()
        time.sleep(0.5)  # the children start

    def send(self, line):
        try:
            super().send(line)
        except uci_engine.UciError:
            raise RuntimeError("the engine does not read its input") from None

    def until(self, prefix, timeout):
        """The lines up to one that starts with prefix, each within timeout."""
        lines = []
        while True:
            try:
                line = self.readline(timeout)
            except uci_engine.UciTimeout:
                raise RuntimeError("the engine does not answer") from None
            if line is None:
                raise RuntimeError("the engine ended")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def ready(self):
        self.send("isready")
        self.until("readyok", 60)

    def counters(self):
        self.send("pool")
        self.send("isready")
        total = dict.fromkeys(COUNTERS, 0)
        for line in self.until("readyok", 60):
            m = re.match(r"info string pool process (\d+) (.*)", line)
            if not m:
                continue
            values = {k: int(v) for k, v in re.findall(r"(\w+) (\d+)", m.group(2))}
            for k in COUNTERS:
                total[k] += values.get(k, 0)
        return total

    def search(self, fen, go, timeout):
        """(seconds, nodes, counter differences) of one search from a new game."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.ready()
        before = self.counters()
        start = time.monotonic()
        self.send(go)
        lines = self.until("bestmove", timeout)
        seconds = time.monotonic() - start
        nodes = final_nodes(lines)
        after = self.counters()
        return seconds, nodes, {k: after[k] - before[k] for k in COUNTERS}

    def close(self):
        self.quit(10)
        super().close()


def final_nodes(lines):
    """The node count of tarq's last "info nodes N score ..." line."""
    return next(parse_info(l)["nodes"] for l in reversed(lines) if l.startswith("info nodes "))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def pool_text(threads, seconds, c):
    helpers = max(1, threads - 1)
    looks = c["noneactive"] + c["alltaken"]
    return (f"splits/s {c['splits'] / seconds:7.0f}  joins/s {c['joins'] / seconds:7.0f}  "
            f"fail-highs/s {c['refutations'] / seconds:5.0f}  stopped/s {c['stopped'] / seconds:5.0f} "
            f"({100 * c['stoppednodes'] / max(1, c['joinednodes'] + c['stoppednodes']):4.1f}% of joined nodes)  "
            f"helpers idle {100 * c['idle_us'] / 1e6 / helpers / seconds:5.1f}% "
            f"(empty looks: {100 * c['alltaken'] / max(1, looks):3.0f}% all entries taken, "
            f"{100 * c['noneactive'] / max(1, looks):3.0f}% no split point; "
            f"joins given up on a held lock/s {c['lockbusy'] / seconds:6.0f})  "
            f"lock waits/s {c['lockwaits'] / seconds:6.0f} ({100 * c['lockwait_us'] / 1e6 / threads / seconds:.2f}% of the time)")


def median_run(engine, fen, go, runs, timeout, key):
    results = sorted((engine.search(fen, go, timeout) for _ in range(runs)), key=key)
    return results[len(results) // 2]


def node_rates(path, args):
    """{processes: [nodes per second of each position]}."""
    print(f"Node rate: {args.seconds:g} s per search, median of {args.runs}, ratio to one process", flush=True)
    base = {}
    found = {}
    for threads in NPS_PROCESSES:
        engine = Engine(path, threads, args.hash)
        ratios = []
        try:
            for i, fen in enumerate(NPS_POSITIONS):
                seconds, nodes, c = median_run(engine, fen, f"go movetime {int(args.seconds * 1000)}",
                                               args.runs, args.seconds + 60, key=lambda r: r[1] / r[0])
                rate = nodes / seconds
                found.setdefault(threads, []).append(rate)
                base.setdefault(i, rate)
                ratios.append(rate / base[i])
                print(f"  {threads:2d} processes  position {i + 1}  {rate / 1e6:6.2f} M nodes/s  "
                      f"ratio {rate / base[i]:5.2f}  | {pool_text(threads, seconds, c)}", flush=True)
        finally:
            engine.close()
        print(f"  {threads:2d} processes  geometric mean ratio {statistics.geometric_mean(ratios):.2f}", flush=True)
    return found


def independent_rates(path, args):
    """The node rate N separate one-process engines reach together on the
    first position: the ceiling of the pool's rate. {engines: nodes per second}."""
    print(f"Ceiling: N separate one-process engines at once, Hash {args.hash} each, {args.seconds:g} s, position 1",
          flush=True)
    base = None
    found = {}
    for count in NPS_PROCESSES:
        # The pool's table size: a smaller table would give each engine
        # fewer cache and TLB misses per node than the pool can have.
        engines = [Engine(path, 1, args.hash) for _ in range(count)]
        try:
            for e in engines:
                e.send("ucinewgame")
                e.send(f"position fen {NPS_POSITIONS[0]}")
                e.ready()
            start = time.monotonic()
            for e in engines:
                e.send(f"go movetime {int(args.seconds * 1000)}")
            total = 0
            for e in engines:
                lines = e.until("bestmove", args.seconds + 60)
                total += final_nodes(lines)
            rate = total / (time.monotonic() - start)
            found[count] = rate
            base = base or rate
            print(f"  {count:2d} engines  {rate / 1e6:6.2f} M nodes/s together  ratio {rate / base:5.2f}", flush=True)
        finally:
            for e in engines:
                e.close()
    return found


def side_by_side(path, args):
    """Two engines with 4 processes each at the same time against one alone:
    engines side by side must not pile onto the same processors."""
    print(f"Side by side: engines with Threads 4, {args.seconds:g} s, position 1, median of {args.runs}", flush=True)

    def rates(count):
        runs = []
        for _ in range(args.runs):
            engines = [Engine(path, 4, 64) for _ in range(count)]
            try:
                for e in engines:
                    e.send("ucinewgame")
                    e.send(f"position fen {NPS_POSITIONS[0]}")
                    e.ready()
                starts = []
                for e in engines:
                    starts.append(time.monotonic())
                    e.send(f"go movetime {int(args.seconds * 1000)}")
                found = []
                for e, start in zip(engines, starts):
                    lines = e.until("bestmove", args.seconds + 60)
                    nodes = final_nodes(lines)
                    found.append(nodes / (time.monotonic() - start))
                runs.append(found)
            finally:
                for e in engines:
                    e.close()
        return [statistics.median(r[i] for r in runs) for i in range(count)]

    alone = rates(1)[0]
    pair = rates(2)
    print(f"  alone {alone / 1e6:.2f} M nodes/s; side by side "
          + ", ".join(f"{r / 1e6:.2f} M nodes/s ({100 * r / alone:.0f}%)" for r in pair), flush=True)


def times_to_depth(path, args):
    """{processes: [seconds of each position]}."""
    print(f"Time to depth: median of {args.runs}, speed-up over one process", flush=True)
    base = {}
    found = {}
    for threads in TTD_PROCESSES:
        engine = Engine(path, threads, args.hash)
        speedups = []
        try:
            for i, (fen, depth) in enumerate(TTD_POSITIONS):
                depth = depth - args.shallower
                seconds, nodes, c = median_run(engine, fen, f"go depth {depth}", args.runs, 3600,
                                               key=lambda r: r[0])
                found.setdefault(threads, []).append(seconds)
                base.setdefault(i, seconds)
                speedups.append(base[i] / seconds)
                print(f"  {threads:2d} processes  position {i + 1}  depth {depth}  {seconds:7.2f} s  "
                      f"speed-up {base[i] / seconds:5.2f}  nodes {nodes / 1e6:7.1f} M  | "
                      f"{pool_text(threads, seconds, c)}", flush=True)
        finally:
            engine.close()
        geo = statistics.geometric_mean(speedups)
        print(f"  {threads:2d} processes  geometric mean speed-up {geo:.2f}", flush=True)
    return found


def short_searches(path, args):
    """{processes: [seconds of each position to SHORT_DEPTH]}."""
    print(f"Short searches: depth {SHORT_DEPTH} and {SHORT_MOVETIME_MS} ms from a new game, Hash {GAME_HASH} MB, "
          f"median of {args.runs}", flush=True)
    found = {}
    for threads in TTD_PROCESSES:
        engine = Engine(path, threads, GAME_HASH)
        times, rates, spent, total = [], [], 0.0, dict.fromkeys(COUNTERS, 0)
        try:
            for fen, _ in TTD_POSITIONS:
                seconds, _, _ = median_run(engine, fen, f"go depth {SHORT_DEPTH}", args.runs, 120,
                                           key=lambda r: r[0])
                times.append(seconds)
                seconds, nodes, c = median_run(engine, fen, f"go movetime {SHORT_MOVETIME_MS}", args.runs, 60,
                                               key=lambda r: r[1] / r[0])
                rates.append(nodes / seconds)
                spent += seconds
                for k in COUNTERS:
                    total[k] += c[k]
        finally:
            engine.close()
        found[threads] = times
        speedup = statistics.geometric_mean([a / b for a, b in zip(found[1], times)]) if 1 in found else 1.0
        print(f"  {threads:2d} processes  depth {SHORT_DEPTH} in {statistics.geometric_mean(times) * 1000:6.1f} ms "
              f"(geometric mean), speed-up {speedup:4.2f}  {SHORT_MOVETIME_MS} ms: "
              f"{statistics.mean(rates) / 1e6:6.2f} M nodes/s  | {pool_text(threads, spent, total)}", flush=True)
    if 8 in found and 14 in found:
        ratio = statistics.geometric_mean([a / b for a, b in zip(found[8], found[14])])
        print(f"  14 processes reach depth {SHORT_DEPTH} {ratio:.2f}x as fast as 8", flush=True)
    return found


def elo(score):
    """The Elo difference of an expected score in (0, 1)."""
    return -400 * math.log10(1 / score - 1)


def elo_text(wins, draws, losses):
    """The Elo estimate of a result with its 95 % margin, from the spread of
    the games' scores."""
    n = wins + draws + losses
    if n == 0:
        return "Elo not known (no game)"
    s = (wins + 0.5 * draws) / n
    if s in (0.0, 1.0):
        return f"Elo {'+' if s else '-'}inf (every game {'won' if s else 'lost'})"
    spread = math.sqrt((wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n / n)
    low, high = s - 1.96 * spread, s + 1.96 * spread
    margin = (elo(high) - elo(low)) / 2 if 0 < low and high < 1 else math.inf
    return f"Elo {round(elo(s)) + 0:+d} +/- {margin:.0f}"


def faults_text(summary):
    """Both sides' faults (both are tarq): illegal moves, crashes and time
    losses always, the other kinds when there are any."""
    both = summary.tarq_faults + summary.other_faults
    parts = [f"{match.PLURAL[k]} {both[k]}" for k in (match.ILLEGAL, match.CRASH, match.TIME)]
    parts += [f"{match.PLURAL[k]} {both[k]}" for k in match.FAULT_KINDS
              if k not in (match.ILLEGAL, match.CRASH, match.TIME) and both[k]]
    parts += [f"{match.REPORT_PLURAL[k]} {summary.report_faults[k]}" for k in match.REPORT_KINDS
              if summary.report_faults[k]]
    if summary.errors:
        parts.append(f"games the harness could not finish {len(summary.errors)}")
    return ", ".join(parts)


def fault_count(summary):
    return (sum(summary.tarq_faults.values()) + sum(summary.other_faults.values())
            + sum(summary.report_faults.values()) + len(summary.errors))


def play_pairing(path, referee, strong, weak, concurrency, games):
    """Plays one pairing; its match.Summary."""
    side = match.Side(f"tarq Threads={strong}", path, [("Hash", GAME_HASH), ("Threads", strong)])
    other = match.Side(f"tarq Threads={weak}", path, [("Hash", GAME_HASH), ("Threads", weak)])
    games_match = match.Match(side, other, referee, *GAME_TC)
    every = max(1, games // 10)
    done = []

    def on_game(game):
        done.append(game)
        if game.error or game.faults or game.report_faults:
            print("  " + match.game_line(game, games_match).replace("\n", "\n  "), flush=True)
            if game.report:
                print(game.report.rstrip("\n"), flush=True)
        if len(done) % every == 0 or len(done) == games:
            so_far = match.Summary(done, side.name)
            print(f"  {len(done):3d}/{games} games  +{so_far.wins} ={so_far.draws} -{so_far.losses}  "
                  f"{so_far.score:5.1f}%", flush=True)

    match.run(games_match, match.schedule(games), concurrency, on_game=on_game)
    return match.Summary(sorted(done, key=lambda g: g.number), side.name)


def game_results(path, args):
    """{(strong, weak): match.Summary, or the text of why it was not played}."""
    base_ms, inc_ms = GAME_TC
    print(f"Games: tarq against tarq, {base_ms / 1000:g}+{inc_ms / 1000:g} s, {args.games} games a "
          f"pairing, Hash {GAME_HASH} MB, every move refereed by stockfish", flush=True)
    referee = match.find_stockfish()
    if not referee:
        print("  stockfish is not installed (apt-get install stockfish): no games", flush=True)
        return {(s, w): "stockfish is not installed" for s, w, *_ in PAIRINGS}
    processors = len(os.sched_getaffinity(0))
    found = {}
    for strong, weak, concurrency, _, _ in PAIRINGS:
        head = f"Threads {strong} against Threads {weak}, {concurrency} at a time"
        needed = concurrency * max(strong, weak)
        if needed > processors:
            why = f"{needed} processes could search at once, the machine has {processors} processors"
            print(f"  {head}: skipped, {why}", flush=True)
            found[(strong, weak)] = "skipped: " + why
            continue
        print(f"  {head}", flush=True)
        started = time.monotonic()
        summary = play_pairing(path, referee, strong, weak, concurrency, args.games)
        found[(strong, weak)] = summary
        print(f"  Threads {strong} against {weak}: score {summary.score:.1f}% of {summary.played} games, "
              f"+{summary.wins} ={summary.draws} -{summary.losses}, "
              f"{elo_text(summary.wins, summary.draws, summary.losses)}; faults: {faults_text(summary)}; "
              f"{time.monotonic() - started:.0f} s", flush=True)
    return found


def targets(args, rates, ceiling, depths, games):
    """The closing table: every target, its figure in this run, met or not."""
    rows = []
    for strong, weak, _, goal, inclusive in PAIRINGS:
        name = f"Threads {strong} against {weak} scores {'>=' if inclusive else '>'} {goal:g} %"
        result = games.get((strong, weak), "games not played in this run")
        if isinstance(result, str):
            rows.append((name, result, "not measured"))
        elif result.played == 0:
            rows.append((name, "no game finished", "not measured"))
        else:
            met = result.score >= goal if inclusive else result.score > goal
            rows.append((name, f"{result.score:.1f} % of {result.played} games, "
                               f"{fault_count(result)} faults", "met" if met else "not met"))
    name = "14 processes: node rate >= 85 % of 14 engines'"
    if 14 in rates and 14 in ceiling:
        share = 100 * rates[14][0] / ceiling[14]
        rows.append((name, f"{share:.0f} % ({rates[14][0] / 1e6:.2f} of {ceiling[14] / 1e6:.2f} "
                           f"M nodes/s, position 1)", "met" if share >= 85 else "not met"))
    else:
        rows.append((name, "node rates not measured in this run", "not measured"))
    name = "time to depth: 14 processes >= 1.2x as fast as 8"
    if 14 in depths and 8 in depths:
        ratio = statistics.geometric_mean([a / b for a, b in zip(depths[8], depths[14])])
        shallower = f", {args.shallower} plies shallower" if args.shallower else ""
        rows.append((name, f"{ratio:.2f}x (geometric mean of {len(depths[14])} positions{shallower})",
                     "met" if ratio >= 1.2 else "not met"))
    else:
        rows.append((name, "times to depth not measured in this run", "not measured"))
    widths = [max(len(r[i]) for r in rows) for i in range(2)]
    print("Targets:")
    for target, figure, verdict in rows:
        print(f"  {target:{widths[0]}}  {figure:{widths[1]}}  {verdict}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--tarq", default=os.path.join(REPO, "build", "tarq"))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10.0, help="length of a node-rate search")
    p.add_argument("--hash", type=int, default=512, help="Hash MB")
    p.add_argument("--shallower", type=int, default=0, help="search the time-to-depth positions this many plies less")
    p.add_argument("--games", type=int, help="games a pairing (default 200, 10 with --quick; 0: no games)")
    p.add_argument("--quick", action="store_true",
                   help="1 run, 2 s node-rate searches, 6 plies shallower, 10 games a pairing")
    p.add_argument("--only", choices=("nps", "ttd", "short", "games"),
                   help="only the node rates (1, 2, 3), the times to depth (4), the short searches (5) or the games (6)")
    args = p.parse_args()
    if args.quick:
        args.runs, args.seconds, args.shallower = 1, 2.0, 6
    if args.games is None:
        args.games = 10 if args.quick else 200
    print(f"{args.tarq}, {len(os.sched_getaffinity(0))} processors, load average {load()}", flush=True)
    started = time.monotonic()
    rates, ceiling, depths, games = {}, {}, {}, {}
    if args.only in (None, "nps"):
        rates = node_rates(args.tarq, args)
        ceiling = independent_rates(args.tarq, args)
        side_by_side(args.tarq, args)
    if args.only in (None, "ttd"):
        depths = times_to_depth(args.tarq, args)
    if args.only in (None, "short"):
        short_searches(args.tarq, args)
    if args.only in (None, "games"):
        if args.games > 0:
            games = game_results(args.tarq, args)
        else:
            print("Games: none (--games 0)", flush=True)
            games = {(s, w): "games not played (--games 0)" for s, w, *_ in PAIRINGS}
    targets(args, rates, ceiling, depths, games)
    print(f"load average at the end {load()}, {time.monotonic() - started:.0f} s")

if __name__ == "__main__":
    main()
