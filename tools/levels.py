#!/usr/bin/env python3
"""Calibration of tarq's playing levels (UCI_LimitStrength, UCI_Elo).

    python3 tools/levels.py --games 100 --concurrency 4

For each Elo X of --elo, tarq at level X plays stockfish at UCI_Elo X (its
own levels, the scale the option follows) through tools/match.py, every
move refereed; then, for each X of --ordering, tarq at X + 400 plays tarq at
X. It prints a table of the scores with their Elo and 95 % margin, and the
average time per move of each level, beside full strength (--full-games
games of tarq at full strength against stockfish at the highest X).

The targets: 40 % to 60 % against stockfish at the same Elo, at least 75 %
for X + 400 against X. The exit status is 1 when a target is missed, 2
when the games could not be played.
"""

import argparse
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402


def elo_of(score):
    """Elo difference of a score in (0, 1); infinite at the ends."""
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


class Result:
    def __init__(self, label, games, tarq, base_ms, inc_ms, opening_plies):
        played = [g for g in games if g.error is None]
        self.label = label
        self.n = len(played)
        self.wins = sum(1 for g in played if g.tarq_score == 1.0)
        self.draws = sum(1 for g in played if g.tarq_score == 0.5)
        self.losses = self.n - self.wins - self.draws
        self.faults = sum(1 for g in played for who, _, _ in g.faults if who == tarq.name)
        self.report_faults = sum(len(g.report_faults) for g in played)
        self.errors = len(games) - self.n
        # tarq's time per move from its clock: base + moves * increment - left.
        spent = moves = 0
        for g in played:
            left = g.clock_left.get(tarq.name)
            if left is None:
                continue
            after_book = len(g.moves) - opening_plies(g)
            own = (after_book + (1 if g.tarq_white == (opening_plies(g) % 2 == 0) else 0)) // 2
            if own <= 0:
                continue
            spent += base_ms + (own - 1) * inc_ms - left  # no increment after the last move yet
            moves += own
        self.ms_per_move = spent / moves if moves else 0.0

    @property
    def score(self):
        return (self.wins + 0.5 * self.draws) / self.n if self.n else 0.0

    def margin(self):
        """Elo and the bounds of its 95 % interval."""
        p = self.score
        if not self.n:
            return 0.0, 0.0, 0.0
        var = (self.wins * (1 - p) ** 2 + self.draws * (0.5 - p) ** 2 + self.losses * p ** 2) / self.n
        se = math.sqrt(var / self.n)
        return elo_of(p), elo_of(max(p - 1.96 * se, 0.0)), elo_of(min(p + 1.96 * se, 1.0))

    def row(self):
        elo, low, high = self.margin()
        fmt = lambda v: f"{v:+.0f}" if math.isfinite(v) else ("+inf" if v > 0 else "-inf")
        return (f"{self.label:34s} {self.wins:3d} {self.draws:3d} {self.losses:3d}  {100 * self.score:5.1f} %  "
                f"{fmt(elo):>5s} [{fmt(low)}, {fmt(high)}]  {self.ms_per_move:6.1f} ms"
                + (f"  faults {self.faults + self.report_faults}" if self.faults + self.report_faults else ""))


def level_options(elo):
    return [("UCI_LimitStrength", "true"), ("UCI_Elo", elo)]


def play(label, tarq_options, opponent, opponent_options, args, log):
    tarq = match.Side("tarq " + label, args.tarq, [("Hash", args.hash), ("Threads", 1)] + tarq_options)
    other = match.Side(opponent[0], opponent[1], [("Hash", args.hash), ("Threads", 1)] + opponent_options)
    m = match.Match(tarq, other, args.referee, *args.tc)
    started = time.monotonic()
    games = match.run(m, match.schedule(args.games_for(label)), args.concurrency, out=log)
    result = Result(label, games, tarq, *args.tc, lambda g: len(g.opening))
    print(f"{result.row()}   ({time.monotonic() - started:.0f} s)", flush=True)
    return result


def main(argv=None):
    p = argparse.ArgumentParser(description="Plays the calibration and ordering games of tarq's levels.")
    p.add_argument("--tarq", default=match.TARQ_DEFAULT)
    p.add_argument("--games", type=int, default=100, help="games per pairing (default 100)")
    p.add_argument("--full-games", type=int, default=20,
                   help="games of full strength against stockfish at the highest --elo, for its time per move")
    p.add_argument("--tc", type=match.parse_tc, default=(10000, 100), help="default 10+0.1")
    p.add_argument("--concurrency", type=int, default=4)
    p.add_argument("--hash", type=int, default=16)
    p.add_argument("--elo", default="1400,1800,2200,2600", help="levels played against stockfish")
    p.add_argument("--ordering", default="1400,1800,2200", help="X of the X + 400 against X games")
    p.add_argument("--log", help="the games' lines go to this file (default: discarded)")
    args = p.parse_args(argv)
    args.referee = match.find_stockfish()
    if not args.referee:
        print("stockfish is not installed (apt-get install stockfish)", file=sys.stderr)
        return 2
    if not os.access(args.tarq, os.X_OK):
        print(f"no tarq binary at {args.tarq}", file=sys.stderr)
        return 2
    args.games_for = lambda label: args.full_games if label == "full strength" else args.games
    log = open(args.log or os.devnull, "w")
    elos = [int(x) for x in args.elo.split(",") if x]
    ordering = [int(x) for x in args.ordering.split(",") if x]
    tc = f"{args.tc[0] / 1000:g}+{args.tc[1] / 1000:g}"
    print(f"levels of {args.tarq}, {args.games} games a pairing at {tc}, {args.concurrency} at a time")
    print(f"{'pairing':34s}   +   =   -  score    Elo [95 %]        tarq's time per move")
    missed = 0
    for x in elos:
        r = play(f"{x} vs stockfish {x}", level_options(x), (f"stockfish {x}", args.referee),
                 level_options(x), args, log)
        missed += not (0.40 <= r.score <= 0.60) or r.faults > 0
    if args.full_games and elos:
        x = max(elos)
        play("full strength", [], (f"stockfish {x}", args.referee), level_options(x), args, log)
    for x in ordering:
        r = play(f"{x + 400} vs {x}", level_options(x + 400), (f"tarq {x}", args.tarq), level_options(x), args, log)
        missed += r.score < 0.75 or r.faults > 0
    print("targets: " + ("all met" if not missed else f"{missed} missed"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
