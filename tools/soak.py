#!/usr/bin/env python3
"""A long run of very fast games with faults injected, to show that tarq
survives what match managers and bots do to an engine over hours.

    python3 tools/soak.py --games 1000 --concurrency 3 --threads 3   # make soak
    python3 tools/soak.py --games 30 --concurrency 2 --threads 2     # make test

Each of the --concurrency workers keeps one tarq process for all of its
games, as a tournament manager does, and plays them against a weakened
stockfish (a new one per game) with every move checked by an independent
referee (tools/match.py's). Into tarq's games it injects, at random:

  - while tarq thinks: "isready" (answered at once, before or after the
    bestmove), "stop" (a legal bestmove soon after), "setoption name Clear
    Hash" and "setoption name Hash value N" (both refused while searching);
  - between moves: "ucinewgame", "setoption name Clear Hash", a Hash change
    (the engine rebuilds its tables), and with --threads N > 1 a Threads
    change among 1..N;
  - pondering: after a bestmove with a ponder move tarq thinks on the
    opponent's time ("go ponder"), then gets "ponderhit" when the guess was
    right and "stop" when it was not.

Checked, and counted in the summary: illegal moves, losses on time,
crashes, hangs, protocol faults (a second bestmove, a bestmove without a
go), zombies (a finished child of a tarq process that nobody reaped),
shared memory left in /dev/shm (at the end, and names of old tables during
the run), and memory growth: the resident size of each tarq process (with
its children) at the end may exceed the one after its first game by at
most 5 %. Both are measured the same way: at the starting Hash size, after
a "Clear Hash" that touches every page of the tables, so a table being
filled is not mistaken for a leak. The exit status is 1 when tarq had any
fault, 2 when the harness could not go on.
"""

import argparse
import os
import queue
import random
import sys
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match as m  # noqa: E402  (tools/match.py: referee, engine processes, openings)

ZOMBIE, SHM, MEMORY = "zombie", "shared memory left", "memory growth"
KINDS = (m.ILLEGAL, m.TIME, m.CRASH, m.HANG, m.PROTOCOL, m.EXIT, ZOMBIE, SHM, MEMORY)
GROWTH_LIMIT = 1.05
# Named objects one engine may hold: the attack, material, hash and PV hash
# tables, and the process pool's shared area and locks.
SHM_KINDS = 6


def shm_names(pid):
    token = str(pid)
    return sorted(n for n in os.listdir("/dev/shm") if n.startswith("TARQ_") and token in n[5:].split("_"))


def process_tree(pid):
    """pid and its descendants, from /proc/<pid>/task/*/children."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def state(pid):
    """"R", "S", "Z"... from /proc/<pid>/status; None when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("State:"):
                    return line.split()[1]
    except OSError:
        pass
    return None


def proportional_kb(pid):
    """The process's share of resident memory (Pss): a page shared by the
    search processes, such as the hash table, counts once over all of them,
    where summing their resident sizes would count it once per process."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Worker:
    """One tarq process and the games it plays."""

    def __init__(self, soak, index):
        self.soak = soak
        self.rng = random.Random(soak.seed * 1000 + index)
        self.index = index
        self.tarq = None
        self.rss_first = None
        self.injected = Counter()
        self.pondering = None  # the ponder move tarq is thinking on

    # -- the tarq process ------------------------------------------------

    def start(self):
        self.tarq = m.UciProcess([self.soak.tarq_path], f"tarq#{self.index}")
        self.tarq.send("uci")
        self.tarq.expect("uciok", 10)
        for name, value in [("Hash", self.soak.hash_mb), ("Threads", self.soak.threads), ("Ponder", "true")]:
            self.tarq.send(f"setoption name {name} value {value}")
        self.ready(10)

    def ready(self, timeout):
        self.tarq.send("isready")
        self.tarq.expect("readyok", timeout, forbidden="bestmove")

    def resident_kb(self):
        """Resident size of the engine and its children with every shared
        table page touched: the starting Hash, one search, then Clear Hash.
        Each search process fills its own pawn table as it searches, by an
        amount that depends on how much work it got; so the children are
        started afresh first (Threads 1, a search, then the starting
        Threads), which makes the figure the same whenever it is taken."""
        self.tarq.send(f"setoption name Hash value {self.soak.hash_mb}")
        self.tarq.send("position startpos")
        for threads in sorted({1, self.soak.threads}):
            self.tarq.send(f"setoption name Threads value {threads}")
            self.tarq.send("go depth 1")
            self.tarq.expect("bestmove", 10)
        self.tarq.send("setoption name Clear Hash")
        self.ready(10)
        return sum(proportional_kb(p) for p in process_tree(self.tarq.proc.pid))

    def check_processes(self):
        pid = self.tarq.proc.pid
        # A child the master has just killed (a restart after the search
        # that ended with this move) is a zombie until the master reaps it a
        # moment later; one still unreaped after a second is a fault.
        zombies = [p for p in process_tree(pid)[1:] if state(p) == "Z"]
        deadline = time.monotonic() + 1.0
        while zombies and time.monotonic() < deadline:
            time.sleep(0.05)
            zombies = [p for p in zombies if state(p) == "Z"]
        if zombies:
            raise m.EngineFault(ZOMBIE, f"process {zombies[0]} under tarq {pid} is a zombie")
        names = shm_names(pid)
        if len(names) > SHM_KINDS:
            raise m.EngineFault(SHM, f"tarq {pid} holds {names}")

    def finish(self):
        """Quits the engine; its faults at the end as (kind, message)."""
        faults = []
        if self.tarq is None:
            return faults
        pid = self.tarq.proc.pid
        tree = process_tree(pid)
        try:
            if self.rss_first is not None:
                rss = self.resident_kb()
                self.soak.report_memory(pid, self.rss_first, rss)
                if rss > self.rss_first * GROWTH_LIMIT:
                    faults.append((MEMORY, f"tarq {pid}: {self.rss_first} kB after its first game, {rss} kB at the end"))
        except m.EngineFault as e:
            faults.append((e.kind, str(e)))
        status = self.tarq.quit(10)
        if status != 0:
            faults.append((m.EXIT, f"tarq {pid}: exit status {status} after quit"))
        left = [p for p in tree[1:] if state(p) is not None]
        if left:
            faults.append((ZOMBIE, f"tarq {pid}: processes {left} outlived it"))
        if shm_names(pid):
            faults.append((SHM, f"tarq {pid} left {shm_names(pid)} in /dev/shm"))
        self.tarq.close()
        self.tarq = None
        self.rss_first = None
        self.pondering = None
        return faults

    # -- injections --------------------------------------------------------

    def maybe(self, name, probability):
        if self.rng.random() < probability * self.soak.fault_rate:
            self.injected[name] += 1
            return True
        return False

    def between_moves(self):
        if self.maybe("ucinewgame", 0.01):
            self.tarq.send("ucinewgame")
        if self.maybe("Clear Hash", 0.01):
            self.tarq.send("setoption name Clear Hash")
        if self.maybe("Hash", 0.01):
            self.tarq.send(f"setoption name Hash value {self.rng.choice([1, 2, 4, 8, 16, 32])}")
        if self.soak.threads > 1 and self.maybe("Threads", 0.01):
            self.tarq.send(f"setoption name Threads value {self.rng.randint(1, self.soak.threads)}")

    def during_search(self):
        """Sent right after a go; returns how many readyok are owed."""
        owed = 0
        if self.maybe("isready", 0.1):
            self.tarq.send("isready")
            owed += 1
        if self.maybe("Clear Hash in search", 0.02):
            self.tarq.send("setoption name Clear Hash")
        if self.maybe("Hash in search", 0.02):
            self.tarq.send(f"setoption name Hash value {self.rng.choice([1, 64])}")
        if self.maybe("stop", 0.03):
            time.sleep(self.rng.random() * 0.02)
            self.tarq.send("stop")
        return owed

    def bestmove(self, deadline, owed):
        """Reads up to the bestmove and the owed readyok lines; the bestmove line."""
        best = None
        while best is None or owed:
            line = self.tarq.readline(deadline)
            if line == "readyok":
                owed -= 1
            elif line.startswith("bestmove"):
                if best is not None:
                    raise m.EngineFault(m.PROTOCOL, f"a second bestmove: {line!r}")
                best = line
        return best


class Soak:
    def __init__(self, args):
        self.tarq_path = args.tarq
        self.hash_mb = args.hash
        self.threads = args.threads
        self.base_ms, self.inc_ms = args.tc
        self.margin_s = args.margin
        self.seed = args.seed
        self.fault_rate = args.fault_rate
        self.ponder = args.ponder
        self.max_plies = args.max_plies
        stockfish = m.find_stockfish()
        if not stockfish:
            raise m.HarnessError("stockfish is not installed (apt-get install stockfish)")
        self.referee_path = stockfish
        low = m.engine_min_elo(stockfish)
        self.opponent_options = [("Hash", 16), ("Threads", 1)]
        if low is not None:
            self.opponent_options += [("UCI_LimitStrength", "true"), ("UCI_Elo", max(args.elo, low))]
        self.opponent_path = stockfish
        self.lock = threading.Lock()
        self.faults = Counter()
        self.fault_lines = []
        self.results = Counter()
        self.games_done = 0
        self.injected = Counter()
        self.memory = []

    def report_memory(self, pid, first, last):
        with self.lock:
            self.memory.append((pid, first, last))

    def fault(self, game, kind, message, worker=None):
        with self.lock:
            self.faults[kind] += 1
            text = f"game {game}: {kind}: {message}"
            if worker is not None and worker.tarq is not None:
                text += "\n    " + "\n    ".join(list(worker.tarq.log)[-12:])
            self.fault_lines.append(text)
            print("  FAULT " + text, flush=True)

    def play(self, worker, number, opening, tarq_white):
        """One game; returns its result text. Raises EngineFault for tarq's faults."""
        referee = m.Referee(self.referee_path)
        opponent = m.UciProcess([self.opponent_path], "stockfish")
        try:
            opponent.send("uci")
            opponent.expect("uciok", 10)
            for name, value in self.opponent_options:
                opponent.send(f"setoption name {name} value {value}")
            opponent.send("ucinewgame")
            opponent.send("isready")
            opponent.expect("readyok", 10)
            worker.tarq.send("ucinewgame")
            worker.ready(10)
            result = self._moves(worker, opponent, referee, opening.split(), tarq_white)
            if worker.pondering:  # the game ended on the opponent's move
                worker.tarq.send("stop")
                worker.bestmove(time.monotonic() + self.margin_s, 0)
                worker.pondering = None
            return result
        finally:
            opponent.quit(2)
            opponent.close()
            referee.close()

    def _moves(self, worker, opponent, referee, moves, tarq_white):
        tarq = worker.tarq
        position = referee.examine(moves)
        seen = Counter([position.key])
        clock = [float(self.base_ms), float(self.base_ms)]
        last_ponder = None
        while True:
            if not position.legal:
                return "checkmate" if position.in_check else "stalemate"
            if seen[position.key] >= 3 or position.halfmove_clock >= 100 or m.insufficient_material(position.fen):
                return "draw"
            if len(moves) >= self.max_plies:
                return "adjudicated"
            mover = len(moves) % 2
            tarq_moves = (mover == 0) == tarq_white
            times = f"wtime {max(0, int(clock[0]))} btime {max(0, int(clock[1]))} winc {self.inc_ms} binc {self.inc_ms}"
            if tarq_moves:
                owed = 0
                if worker.pondering and moves[-1] == worker.pondering:
                    tarq.send("ponderhit")
                    worker.injected["ponderhit"] += 1
                else:
                    if worker.pondering:  # a wrong guess: its answer is not played
                        tarq.send("stop")
                        worker.injected["ponder stop"] += 1
                        worker.bestmove(time.monotonic() + self.margin_s, 0)
                    worker.ready(self.margin_s)
                    worker.between_moves()
                    tarq.send("position startpos moves " + " ".join(moves))
                    tarq.send("go " + times)
                    owed = worker.during_search()
                worker.pondering = None
                sent = time.monotonic()
                line = worker.bestmove(sent + clock[mover] / 1000 + self.margin_s, owed)
                elapsed = (time.monotonic() - sent) * 1000
            else:
                opponent.send("position startpos moves " + " ".join(moves))
                opponent.send("go " + times)
                sent = time.monotonic()
                if self.ponder and last_ponder and worker.maybe("go ponder", 0.5):
                    tarq.send(f"position startpos moves {' '.join(moves)} {last_ponder}")
                    tarq.send("go ponder " + times)
                    worker.pondering = last_ponder
                try:
                    line = opponent.expect("bestmove", clock[mover] / 1000 + 30)[-1]
                except m.EngineFault as e:
                    raise m.HarnessError(f"stockfish: {e}")
                elapsed = (time.monotonic() - sent) * 1000
            clock[mover] -= elapsed
            if clock[mover] < 0:
                if tarq_moves:
                    raise m.EngineFault(m.TIME, f"used {elapsed:.0f} ms with {clock[mover] + elapsed:.0f} ms left")
                return "opponent lost on time"
            clock[mover] += self.inc_ms
            words = line.split()
            move = words[1] if len(words) > 1 else ""
            if move not in position.legal:
                if tarq_moves:
                    raise m.EngineFault(m.ILLEGAL, f"{line!r} in {position.fen}")
                raise m.HarnessError(f"stockfish played {line!r} in {position.fen}")
            if tarq_moves:
                last_ponder = words[3] if len(words) > 3 and words[2] == "ponder" else None
                worker.check_processes()
            moves.append(move)
            position = referee.examine(moves)
            seen[position.key] += 1

    def run_worker(self, worker, jobs):
        while True:
            try:
                number, opening, tarq_white = jobs.get_nowait()
            except queue.Empty:
                break
            if worker.tarq is None:
                try:
                    worker.start()
                except (m.EngineFault, OSError) as e:
                    self.fault(number, m.CRASH, f"tarq does not start: {e}")
                    return
            result = None
            try:
                result = self.play(worker, number, opening, tarq_white)
                if worker.rss_first is None:
                    worker.rss_first = worker.resident_kb()
            except m.EngineFault as e:
                self.fault(number, e.kind, str(e), worker)
            except m.HarnessError as e:
                print(f"  game {number}: harness error: {e}", flush=True)
                result = "harness error"
            if result is None:  # a fault: a fresh engine for the next game
                for kind, message in worker.finish():
                    self.fault(number, kind, message)
                continue
            with self.lock:
                self.games_done += 1
                self.results[result] += 1
                if self.games_done % 10 == 0:
                    print(f"  {self.games_done} games", flush=True)
        for kind, message in worker.finish():
            self.fault("end", kind, message)
        with self.lock:
            self.injected.update(worker.injected)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--tarq", default=m.TARQ_DEFAULT)
    p.add_argument("--games", type=int, default=1000)
    p.add_argument("--concurrency", type=int, default=4, help="games at once, one tarq each (default 4)")
    p.add_argument("--tc", type=m.parse_tc, default=(1000, 10), metavar="SECONDS+INC",
                   help="time control (default 1+0.01)")
    p.add_argument("--hash", type=int, default=16, help="tarq's starting Hash MB (default 16)")
    p.add_argument("--threads", type=int, default=1,
                   help="tarq's search processes; above 1 Threads changes are injected too")
    p.add_argument("--elo", type=int, default=1320, help="stockfish UCI_Elo, raised to its minimum")
    p.add_argument("--fault-rate", type=float, default=1.0, help="scales every injection probability")
    p.add_argument("--no-ponder", dest="ponder", action="store_false")
    p.add_argument("--margin", type=float, default=2.0,
                   help="seconds past its clock before a silent engine counts as hung (default 2)")
    p.add_argument("--max-plies", type=int, default=200)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args(argv)
    if not os.access(args.tarq, os.X_OK):
        print(f"no tarq binary at {args.tarq}", file=sys.stderr)
        return 2
    try:
        soak = Soak(args)
    except m.HarnessError as e:
        print(e, file=sys.stderr)
        return 2
    jobs = queue.Queue()
    for i in range(args.games):
        jobs.put((i + 1, m.OPENINGS[(i // 2) % len(m.OPENINGS)], i % 2 == 0))
    print(f"soak: {args.games} games of {args.tc[0] / 1000:g}+{args.tc[1] / 1000:g} s, "
          f"{args.concurrency} at once, tarq Threads {args.threads}, seed {args.seed}", flush=True)
    started = time.monotonic()
    workers = [Worker(soak, i) for i in range(args.concurrency)]
    threads = [threading.Thread(target=soak.run_worker, args=(w, jobs)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"games played: {soak.games_done} of {args.games} in {time.monotonic() - started:.0f} s")
    print("endings: " + ", ".join(f"{k} {v}" for k, v in sorted(soak.results.items())))
    print("injected: " + ", ".join(f"{k} {v}" for k, v in sorted(soak.injected.items())))
    for pid, first, last in soak.memory:
        print(f"memory: tarq {pid}: {first} kB after its first game, {last} kB at the end "
              f"({100.0 * (last - first) / first:+.1f} %)")
    print("tarq faults: " + ", ".join(f"{k} {soak.faults[k]}" for k in KINDS))
    return 1 if sum(soak.faults.values()) else (2 if soak.games_done < args.games else 0)


if __name__ == "__main__":
    sys.exit(main())
