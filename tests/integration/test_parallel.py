"""The parallel search with child processes: the pool follows "Threads",
searches stay legal and answer at once, the pool survives a stress of
commands, a killed master takes its children with it, a killed child
neither hangs the master nor weakens the searches after it, more
processes than processors still keep the time, and the processes stay on
the processors the engine was started with.

Timings are printed as measurements; the assertions use bounds that only a
real fault breaks, also on a loaded 2-core machine. TARQ_STRESS_CYCLES sets
the length of the stress test (make stress runs a long one)."""

import os
import random
import re
import signal
import time
import unittest

from engine import SLOW, Engine, binary, shared_objects, shm_objects

TIMEOUT = 10.0 * SLOW
STRESS_CYCLES = int(os.environ.get("TARQ_STRESS_CYCLES", "300"))
PROCESSORS = len(os.sched_getaffinity(0))
MAX_THREADS = min(PROCESSORS, 16)
# Answers to "stop" and "isready" during a search: the target, printed, and
# the bound asserted.
ANSWER_TARGET_MS = 50
ANSWER_BOUND_MS = 1000 * SLOW
POSITIONS = [
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP2PPP/R2Q1RK1 w - - 0 12",
    "8/2k5/3p4/p2P1p2/P4P2/1K6/8/8 w - - 0 1",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 b - - 0 13",
]


def ready(e, timeout=TIMEOUT):
    e.send("isready")
    e.expect("readyok", timeout)


def processes():
    """(pid, ppid, state, argv) of every process we can see."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        found.append((int(entry), int(fields[1]), fields[0], [a.decode(errors="replace") for a in argv if a]))
    return found


def children(master):
    """{index: pid} of the helper processes of a master, and its zombies."""
    helpers, zombies = {}, []
    for pid, ppid, state, argv in processes():
        if ppid == master and state == "Z":
            zombies.append(pid)
        elif len(argv) == 4 and argv[1] == "child" and argv[2] == str(master):
            helpers[int(argv[3])] = pid
    return helpers, zombies


def nice_value(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return int(stat[stat.rfind(")") + 2:].split()[16])


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def legal_moves(e, fen):
    e.send(f"position fen {fen}")
    e.send("perft 1")
    lines = e.lines_until("Nodes searched", TIMEOUT)
    return {m.group(1) for l in lines if (m := re.match(r"([a-h][1-8][a-h][1-8][qrbn]?): 1$", l))}


def best_move(line):
    return line.split()[1]


def pool_counters(e):
    e.send("pool")
    e.send("isready")
    found = {}
    for l in e.lines_until("readyok", TIMEOUT):
        m = re.match(r"info string pool process (\d+) splits (\d+) joins (\d+)", l)
        if m:
            found[int(m.group(1))] = {"splits": int(m.group(2)), "joins": int(m.group(3)), "ended": l.endswith(" ended")}
    return found


def start(threads, args=(), path=None):
    e = Engine(args=args, path=path)
    e.send(f"setoption name Threads value {threads}")
    ready(e)
    return e


class PoolTest(unittest.TestCase):
    def test_uci_announces_the_processors_and_the_default(self):
        with open("/proc/cpuinfo") as f:
            ht = any(l.startswith("flags") and " ht" in l for l in f)
        try:
            with open("/sys/devices/system/cpu/cpu0/topology/thread_siblings_list") as f:
                smt = ht and any(c in f.read() for c in ",-")
        except OSError:
            smt = False
        default = max(1, min(MAX_THREADS, PROCESSORS // 2)) if smt else MAX_THREADS
        with Engine() as e:
            e.send("uci")
            lines = e.lines_until("uciok", TIMEOUT)
            self.assertIn(f"option name Threads type spin default {default} min 1 max {MAX_THREADS}", lines)
            self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == default - 1, TIMEOUT),
                            f"{children(e.pid)[0]} for {default} processes")

    def test_children_run_at_the_masters_priority(self):
        # A helper below the master's priority starves beside any other
        # program (a match manager's opponent), and the pool then searches
        # slower than one process.
        for launcher in ([], ["/usr/bin/nice", "-n", "4"]):
            with self.subTest(launcher=launcher):
                args = (*launcher[1:], binary()) if launcher else ()
                with start(3, args=args, path=launcher[0] if launcher else None) as e:
                    self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == 2, TIMEOUT), children(e.pid))
                    master = nice_value(e.pid)
                    self.assertEqual(master, nice_value(os.getpid()) + (4 if launcher else 0))
                    for index, pid in children(e.pid)[0].items():
                        self.assertEqual(nice_value(pid), master, f"child {index}")
                    e.send("quit")
                    self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_children_follow_threads_and_the_hash_stays(self):
        with start(4) as e:
            self.assertTrue(wait_for(lambda: sorted(children(e.pid)[0]) == [1, 2, 3], TIMEOUT), children(e.pid))
            old = children(e.pid)[0]
            e.send("position startpos moves e2e4 e7e5")
            e.send("go depth 9")
            first = e.lines_until("bestmove", TIMEOUT * 3)
            e.send("setoption name Threads value 2")
            ready(e)
            self.assertTrue(wait_for(lambda: list(children(e.pid)[0]) == [1], TIMEOUT), children(e.pid))
            now, zombies = children(e.pid)
            self.assertNotEqual(now[1], old[1], "child 1 is a new process")
            self.assertEqual(zombies, [])
            # A Threads change starts a new game but keeps the hash: the same
            # search now finds its result there at once.
            e.send("position startpos moves e2e4 e7e5")
            e.send("go depth 9")
            again = e.lines_until("bestmove", TIMEOUT * 3)
            nodes = lambda lines: int(re.match(r"info nodes (\d+)", lines[-2]).group(1))
            print(f"\n[ measure ] depth 9: {nodes(first)} nodes, after the Threads change {nodes(again)}")
            self.assertLess(nodes(again), nodes(first) / 2)
            e.send("setoption name Threads value 1")
            ready(e)
            self.assertTrue(wait_for(lambda: children(e.pid) == ({}, []), TIMEOUT), children(e.pid))
            # One search process opens no split point, deep as the search goes.
            splits = pool_counters(e)[0]["splits"]
            e.send(f"position fen {POSITIONS[0]}")
            e.send("go depth 11")
            e.expect("bestmove", TIMEOUT * 3)
            self.assertEqual(pool_counters(e)[0]["splits"], splits)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_hash_moves_with_its_contents_between_one_process_and_a_pool(self):
        # One process keeps the table in private memory, a pool in the named
        # mapping its children open; each change of placement keeps every
        # entry, so the repeated search finds its result at once.
        name = lambda e: f"TARQ_HASH_{e.pid}"
        nodes = lambda lines: int(re.match(r"info nodes (\d+)", lines[-2]).group(1))
        with start(1) as e:
            e.send("position startpos moves d2d4 d7d5")
            e.send("go depth 9")
            first = nodes(e.lines_until("bestmove", TIMEOUT * 3))
            for threads in (3, 1, 2):
                with self.subTest(threads=threads):
                    e.send(f"setoption name Threads value {threads}")
                    ready(e)
                    self.assertEqual(name(e) in shared_objects(e.pid), threads > 1, shared_objects(e.pid))
                    e.send("position startpos moves d2d4 d7d5")
                    e.send("go depth 9")
                    again = nodes(e.lines_until("bestmove", TIMEOUT * 3))
                    print(f"\n[ measure ] depth 9: {first} nodes, after Threads {threads}: {again}")
                    self.assertLess(again, first / 2)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertEqual(shm_objects(e.pid), [])


    def test_helpers_date_their_entries_as_the_master_does_after_a_new_game(self):
        # A new game sets the master's hash date back; helpers that kept the
        # last game's later date would store entries that "hashfull" (the
        # share of entries of the current date) does not count, and that the
        # replacement keeps before the master's own.
        with start(2) as e:
            e.send("setoption name Hash value 1")
            moves = []
            for move in ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"]:
                moves.append(move)
                e.send("position startpos moves " + " ".join(moves))
                e.send("go depth 9")
                e.expect("bestmove", TIMEOUT * 3)
            e.send("ucinewgame")
            e.send(f"position fen {POSITIONS[0]}")
            e.send("go depth 12")
            lines = e.lines_until("bestmove", TIMEOUT * 6)
            full = [int(m.group(1)) for l in lines if (m := re.search(r" hashfull (\d+)", l))]
            print(f"\n[ measure ] 1 MB table after a new game and a search to depth 12: hashfull {full[-1]}")
            self.assertGreater(full[-1], 600)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)


class ParallelSearchTest(unittest.TestCase):
    def test_searches_are_legal_and_answer_stop_and_isready_at_once(self):
        counts = sorted({2, 4, 8, MAX_THREADS})
        report = []
        for threads in counts:
            with self.subTest(threads=threads), start(threads) as e:
                stops, readies = [], []
                for i, fen in enumerate(POSITIONS):
                    legal = legal_moves(e, fen)
                    e.send(f"position fen {fen}")
                    if i % 2:
                        e.send("go movetime 400")
                        line = e.expect("bestmove", TIMEOUT)
                    else:
                        e.send("go infinite")
                        time.sleep(0.4 * SLOW)
                        t = time.monotonic()
                        e.send("isready")
                        e.expect("readyok", TIMEOUT)
                        readies.append((time.monotonic() - t) * 1000)
                        t = time.monotonic()
                        e.send("stop")
                        line = e.expect("bestmove", TIMEOUT)
                        stops.append((time.monotonic() - t) * 1000)
                    self.assertIn(best_move(line), legal, f"{fen}: {line}")
                report.append(f"Threads {threads}: stop {max(stops):.1f} ms, isready {max(readies):.1f} ms")
                self.assertLess(max(stops + readies), ANSWER_BOUND_MS, report[-1])
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)
        print(f"\n[ measure ] slowest answers (target {ANSWER_TARGET_MS} ms): " + "; ".join(report))

    def test_a_search_counts_only_its_own_nodes(self):
        # Helpers still finishing the last search's moves (on a busy machine
        # they may have been off the processor for a while) add their last
        # nodes after the next search has begun; those must not count there.
        # A search to depth 4 opens no split point (the master's count says
        # so), so after "ucinewgame" its tree is one process's, node for node.
        def shallow_counts(threads, rounds):
            counts = []
            with start(threads) as e:
                for _ in range(rounds):
                    e.send(f"position fen {POSITIONS[0]}")
                    e.send("go movetime 100")
                    e.expect("bestmove", TIMEOUT)
                    e.send("ucinewgame")
                    splits = pool_counters(e)[0]["splits"]
                    e.send("position startpos")
                    e.send("go depth 4")
                    lines = e.lines_until("bestmove", TIMEOUT)
                    self.assertEqual(pool_counters(e)[0]["splits"], splits, "depth 4 opened a split point")
                    counts.append(int(re.match(r"info nodes (\d+)", lines[-2]).group(1)))
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)
            return counts
        expected = shallow_counts(1, 1)[0]
        counts = shallow_counts(4, 30)
        print(f"\n[ measure ] depth 4 after a search: one process {expected} nodes, Threads 4 {counts}")
        self.assertEqual(counts, [expected] * len(counts))

    def test_more_processes_than_processors_keep_the_time(self):
        # Four search processes on one processor: helpers that spun while
        # the master waited would starve it. (taskset executes the engine in
        # its own process, so the pid is the engine's.)
        with start(4, args=("-c", "0", binary()), path="/usr/bin/taskset") as e:
            self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == 3, TIMEOUT))
            times = []
            for fen in POSITIONS[:2]:
                e.send(f"position fen {fen}")
                t = time.monotonic()
                e.send("go movetime 1000")
                e.expect("bestmove", TIMEOUT * 2)
                times.append(time.monotonic() - t)
            print(f"\n[ measure ] Threads 4 on one processor, movetime 1000: answered after "
                  + ", ".join(f"{s:.3f}" for s in times) + " s (target 1.2 s)")
            self.assertLess(max(times), 1.0 + 2.0 * SLOW)


class StressTest(unittest.TestCase):
    def test_commands_in_every_order_leave_a_sound_pool(self):
        rng = random.Random(9)
        threads_choices = sorted({1, 2, 3, 4, MAX_THREADS})
        with start(4) as e:
            bestmoves = 0
            for cycle in range(STRESS_CYCLES):
                fen = rng.choice(POSITIONS)
                e.send(f"position fen {fen}" if rng.random() < 0.8 else "position startpos moves e2e4")
                go = rng.choice(["go infinite", "go movetime 30", "go depth 6", "go wtime 500 btime 500", "go nodes 5000"])
                first = len(e.lines)
                e.send(go)
                time.sleep(rng.choice([0, 0.005, 0.02, 0.05]))
                action = rng.random()
                if action < 0.25:
                    e.send(f"setoption name Threads value {rng.choice(threads_choices)}")
                elif action < 0.35:
                    e.send(f"setoption name Hash value {rng.choice([1, 2, 4, 8])}")  # refused while searching
                elif action < 0.45:
                    ready(e)
                e.send("stop")
                ready(e)
                cycle_bestmoves = sum(1 for l in e.lines[first:] if l.startswith("bestmove"))
                self.assertEqual(cycle_bestmoves, 1, f"cycle {cycle}: sent {e.sent}, received {e.lines[first:][-6:]}")
                bestmoves += cycle_bestmoves
                if cycle % 10 == 9:
                    e.send(f"setoption name Hash value {rng.choice([1, 2, 4, 8])}")  # idle: restarts
                    ready(e)
                    self.assertEqual(children(e.pid)[1], [], "zombies")
            ready(e)
            self.assertEqual(e.proc.poll(), None)
            self.assertEqual(children(e.pid)[1], [], "zombies")
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertTrue(wait_for(lambda: children(e.pid) == ({}, []), TIMEOUT), children(e.pid))
            self.assertEqual(shm_objects(e.pid), [])
            print(f"\n[ measure ] {STRESS_CYCLES} cycles, {bestmoves} best moves")


class KilledProcessTest(unittest.TestCase):
    def test_killed_master_takes_its_children_and_the_next_start_sweeps(self):
        with start(4) as e:
            self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == 3, TIMEOUT))
            e.send(f"position fen {POSITIONS[0]}")
            e.send("go infinite")
            time.sleep(0.3)
            e.signal(signal.SIGKILL)
            self.assertEqual(e.wait_exit(TIMEOUT), -signal.SIGKILL)
            left = shm_objects(e.pid)
            self.assertTrue(wait_for(lambda: not children(e.pid)[0], TIMEOUT),
                            f"children outlive their master: {children(e.pid)}")
        with Engine() as successor:
            ready(successor)
            self.assertEqual(shm_objects(e.pid), [], f"the start-up sweep leaves {left}")
            successor.send("quit")
            self.assertEqual(successor.wait_exit(TIMEOUT), 0)

    def test_killed_child_neither_hangs_nor_weakens_the_master(self):
        with start(4) as e:
            self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == 3, TIMEOUT))
            times = []
            for round, fen in enumerate(POSITIONS[:3]):
                legal = legal_moves(e, fen)
                e.send(f"position fen {fen}")
                t = time.monotonic()
                e.send("go movetime 1000")
                time.sleep(0.1 + 0.3 * round)
                victim = 1 + round % 3
                os.kill(children(e.pid)[0][victim], signal.SIGKILL)
                line = e.expect("bestmove", TIMEOUT)
                times.append(time.monotonic() - t)
                self.assertIn(best_move(line), legal, line)
            print("\n[ measure ] movetime 1000 with a child killed: answered after "
                  + ", ".join(f"{s:.3f}" for s in times) + " s")
            self.assertLess(max(times), 1.0 + 2.0 * SLOW)
            # Replaced at the next search: every child runs and helps again.
            before = pool_counters(e)
            e.send(f"position fen {POSITIONS[1]}")
            e.send("go movetime 1500")
            e.expect("bestmove", TIMEOUT)
            after = pool_counters(e)
            helpers, zombies = children(e.pid)
            self.assertEqual(sorted(helpers), [1, 2, 3])
            self.assertEqual(zombies, [])
            for i in (1, 2, 3):
                self.assertFalse(after[i]["ended"])
                self.assertGreater(after[i]["joins"], before[i]["joins"], f"child {i} does not help: {after}")
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)


class PlacementTest(unittest.TestCase):
    @staticmethod
    def allowed(pid):
        """The processors a process may run on."""
        with open(f"/proc/{pid}/status") as f:
            text = next(l for l in f if l.startswith("Cpus_allowed_list:")).split(":", 1)[1]
        cpus = set()
        for part in text.strip().split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        return cpus

    def test_processes_keep_the_processors_the_engine_was_started_with(self):
        # No process of a pool is pinned: the kernel places them inside the
        # engine's processors, so engines side by side do not pile up. The
        # second engine is started on a part of the processors.
        part = set(sorted(os.sched_getaffinity(0))[:2])
        with start(4) as whole, \
                start(4, args=("-c", ",".join(map(str, part)), binary()), path="/usr/bin/taskset") as narrow:
            for e, cpus in ((whole, os.sched_getaffinity(0)), (narrow, part)):
                self.assertTrue(wait_for(lambda: len(children(e.pid)[0]) == 3, TIMEOUT))
                for pid in [e.pid, *children(e.pid)[0].values()]:
                    self.assertEqual(self.allowed(pid), cpus, f"process {pid}")
            for e in (whole, narrow):
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
