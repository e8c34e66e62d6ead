#!/usr/bin/env python3
"""How the parallel search scales with the number of search processes.

    python3 tools/scaling.py              # what make scaling runs
    python3 tools/scaling.py --quick      # short runs, to try the tool

Four measurements, each figure the median of --runs runs (3 by default):

1. Node rate: every position of NPS_POSITIONS is searched for --seconds
   (10) with 1, 2, 4, 8 and 14 processes; the rates are shown as ratios to
   one process.
2. The ceiling of that rate: N separate one-process engines searching at
   the same time (a single run each); what they reach together is what the
   machine gives N busy processes (shared caches, memory, clock speed,
   other load).
3. Two engines with 4 processes each searching at the same time, against
   one engine alone: each should keep at least 90 % of the lone rate.
4. Time to depth: every position of TTD_POSITIONS is searched to its fixed
   depth (one that a single process reaches in 20 to 60 s on the machine
   the depths were chosen on) with 1, 4, 8 and 14 processes, from an empty hash
   table; the times are shown as speed-ups over one process.

Beside each figure stand the counters of the pool over the run ("pool"
command): split points opened and moves joined per second, helpers' fail-
highs, joined searches stopped, the share of the helpers' time without
work while the master searched and why they found none (every free entry
of the active split points taken, or no split point active; joins given up
because the lock was held), and lock waits. The machine's load average
is printed at the start and the end: other work on the machine lowers the
figures.
"""

import argparse
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uci_engine  # noqa: E402
from uci_engine import parse_info  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

NPS_POSITIONS = [
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1NBPN2/1P3PPP/R2Q1RK1 w - - 0 13",
]
# (position, depth in plies); a single process took 17 to 39 s for these
# depths on the 15-processor machine they were chosen on (load average 10).
TTD_POSITIONS = [
    ("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 8", 18),
    ("r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12", 18),
    ("r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 b - - 0 13", 18),
    ("2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1NBPN2/1P3PPP/R2Q1RK1 w - - 0 13", 19),
]
NPS_PROCESSES = [1, 2, 4, 8, 14]
TTD_PROCESSES = [1, 4, 8, 14]
COUNTERS = ("splits", "joins", "refutations", "stopped", "lockwaits", "lockwait_us", "idle_us",
            "noneactive", "alltaken", "lockbusy")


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
            f"fail-highs/s {c['refutations'] / seconds:5.0f}  stopped/s {c['stopped'] / seconds:5.0f}  "
            f"helpers idle {100 * c['idle_us'] / 1e6 / helpers / seconds:5.1f}% "
            f"(empty looks: {100 * c['alltaken'] / max(1, looks):3.0f}% all entries taken, "
            f"{100 * c['noneactive'] / max(1, looks):3.0f}% no split point; "
            f"joins given up on a held lock/s {c['lockbusy'] / seconds:6.0f})  "
            f"lock waits/s {c['lockwaits'] / seconds:6.0f} ({100 * c['lockwait_us'] / 1e6 / threads / seconds:.2f}% of the time)")


def median_run(engine, fen, go, runs, timeout, key):
    results = sorted((engine.search(fen, go, timeout) for _ in range(runs)), key=key)
    return results[len(results) // 2]


def node_rates(path, args):
    print(f"Node rate: {args.seconds:g} s per search, median of {args.runs}, ratio to one process", flush=True)
    base = {}
    for threads in NPS_PROCESSES:
        engine = Engine(path, threads, args.hash)
        ratios = []
        try:
            for i, fen in enumerate(NPS_POSITIONS):
                seconds, nodes, c = median_run(engine, fen, f"go movetime {int(args.seconds * 1000)}",
                                               args.runs, args.seconds + 60, key=lambda r: r[1] / r[0])
                rate = nodes / seconds
                base.setdefault(i, rate)
                ratios.append(rate / base[i])
                print(f"  {threads:2d} processes  position {i + 1}  {rate / 1e6:6.2f} M nodes/s  "
                      f"ratio {rate / base[i]:5.2f}  | {pool_text(threads, seconds, c)}", flush=True)
        finally:
            engine.close()
        print(f"  {threads:2d} processes  geometric mean ratio {statistics.geometric_mean(ratios):.2f}", flush=True)


def independent_rates(path, args):
    """The node rate N separate one-process engines reach together on the
    first position: the ceiling of the pool's rate."""
    print(f"Ceiling: N separate one-process engines at once, {args.seconds:g} s, position 1", flush=True)
    base = None
    for count in NPS_PROCESSES:
        engines = [Engine(path, 1, 16) for _ in range(count)]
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
            base = base or rate
            print(f"  {count:2d} engines  {rate / 1e6:6.2f} M nodes/s together  ratio {rate / base:5.2f}", flush=True)
        finally:
            for e in engines:
                e.close()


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
    print(f"Time to depth: median of {args.runs}, speed-up over one process", flush=True)
    base = {}
    for threads in TTD_PROCESSES:
        engine = Engine(path, threads, args.hash)
        speedups = []
        try:
            for i, (fen, depth) in enumerate(TTD_POSITIONS):
                depth = depth - args.shallower
                seconds, nodes, c = median_run(engine, fen, f"go depth {depth}", args.runs, 3600,
                                               key=lambda r: r[0])
                base.setdefault(i, seconds)
                speedups.append(base[i] / seconds)
                print(f"  {threads:2d} processes  position {i + 1}  depth {depth}  {seconds:7.2f} s  "
                      f"speed-up {base[i] / seconds:5.2f}  nodes {nodes / 1e6:7.1f} M  | "
                      f"{pool_text(threads, seconds, c)}", flush=True)
        finally:
            engine.close()
        geo = statistics.geometric_mean(speedups)
        print(f"  {threads:2d} processes  geometric mean speed-up {geo:.2f}", flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--tarq", default=os.path.join(REPO, "build", "tarq"))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10.0, help="length of a node-rate search")
    p.add_argument("--hash", type=int, default=512, help="Hash MB")
    p.add_argument("--shallower", type=int, default=0, help="search the time-to-depth positions this many plies less")
    p.add_argument("--quick", action="store_true", help="1 run, 2 s node-rate searches, 6 plies shallower")
    p.add_argument("--only", choices=("nps", "ttd"), help="only the node rates (1, 3, 4) or the times to depth (2)")
    args = p.parse_args()
    if args.quick:
        args.runs, args.seconds, args.shallower = 1, 2.0, 6
    print(f"{args.tarq}, {len(os.sched_getaffinity(0))} processors, load average {load()}", flush=True)
    started = time.monotonic()
    if args.only != "ttd":
        node_rates(args.tarq, args)
        independent_rates(args.tarq, args)
        side_by_side(args.tarq, args)
    if args.only != "nps":
        times_to_depth(args.tarq, args)
    print(f"load average at the end {load()}, {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
