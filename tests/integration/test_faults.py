"""Faults from outside: the interface going away in the middle of a search,
termination signals, a shared-memory file system without room, and input
that is not clean text.

Each case ends in the engine's documented safe way: it either goes on (and
says what it did about the fault in an "info string" where there is
something to say) or it ends with its own clean-up, leaving no TARQ_*
object behind.

The full /dev/shm cases run the engine in a private mount namespace with a
small tmpfs of its own on /dev/shm (unshare -m as root, unshare -rm
otherwise), so the machine's real /dev/shm is never filled. Where the
system refuses the namespace the cases are skipped and say why.
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from engine import SLOW, Engine, EngineError, binary, default_threads, machine_grants_huge_pages, shm_objects

TIMEOUT = 10.0 * SLOW
MB = 1 << 20


def ready(e):
    e.send("isready")
    e.expect("readyok", TIMEOUT)


def search_running(e):
    """Starts an infinite search and waits for its first report."""
    e.send("position startpos moves e2e4 e7e5")
    e.send("go infinite")
    e.expect("info depth", TIMEOUT)


class InterfaceGoneTest(unittest.TestCase):
    """The interface closes a pipe or signals the engine while it searches."""

    CASES = [
        # (name, what happens mid-search, expected exit status)
        ("output closed", lambda e: (e.close_output(), e.send("isready")), -signal.SIGPIPE),
        ("input closed", lambda e: e.close_input(), 0),
        ("SIGTERM", lambda e: e.signal(signal.SIGTERM), -signal.SIGTERM),
        ("SIGINT", lambda e: e.signal(signal.SIGINT), -signal.SIGINT),
    ]

    def test_each_ends_the_engine_cleanly(self):
        for name, fault, status in self.CASES:
            with self.subTest(name), Engine() as e:
                search_running(e)
                created = shm_objects(e.pid)
                self.assertTrue(created, "a running engine has its named objects")
                start = time.monotonic()
                fault(e)
                self.assertEqual(e.wait_exit(TIMEOUT), status)
                print(f"\n  {name}: ended {1000 * (time.monotonic() - start):.0f} ms after the fault", end="")
                self.assertEqual(shm_objects(e.pid), [], f"left behind after {name}")

    def test_input_closed_during_a_timed_search(self):
        # No stop is needed for the end of input: the search's input check
        # sees it at once, long before the 60 s the clock would allow.
        with Engine() as e:
            e.send("go wtime 600000 btime 600000")
            e.expect("info depth", TIMEOUT)
            e.close_input()
            self.assertEqual(e.wait_exit(TIMEOUT), 0)
            self.assertFalse([l for l in e.lines if l.startswith("bestmove")])
            self.assertEqual(shm_objects(e.pid), [])


def namespace_command():
    """The argv prefix that runs a command with a private /dev/shm, or None."""
    if not shutil.which("unshare"):
        return None
    prefix = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
    probe = subprocess.run(prefix + ["sh", "-c", "mount -t tmpfs -o size=64k tmpfs /dev/shm"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix if probe.returncode == 0 else None


NAMESPACE = namespace_command()


def engine_with_shm(size_kb):
    """An engine whose /dev/shm is a fresh tmpfs of size_kb KB. The shell
    execs the engine, so the process is the engine itself and
    /proc/<pid>/root/dev/shm shows its private /dev/shm."""
    script = f'mount -t tmpfs -o size={size_kb}k tmpfs /dev/shm && exec "$0"'
    return Engine(path=NAMESPACE[0], args=NAMESPACE[1:] + ["sh", "-c", script, binary()])


def private_shm(e):
    return f"/proc/{e.pid}/root/dev/shm"


@unittest.skipIf(NAMESPACE is None, "no private mount namespace here (unshare -m / -rm refused): "
                                    "the full /dev/shm cases need one")
@unittest.skipIf(machine_grants_huge_pages(), "this machine's hugetlbfs pool has free pages: a pool's hash table "
                                             "goes there, whatever room /dev/shm has")
class FullSharedMemoryTest(unittest.TestCase):
    # The constant tables take about 4.7 MB, the PV hash 16 MB, the hash
    # table 64 MB by default. The area of the search processes (about 45 MB)
    # is made first; without room for it the engine searches in one process.
    ONE_PROCESS = "info string cannot create the shared area; searching in one process"

    def first_line_after_the_pool(self, e):
        line = e.readline(TIMEOUT)
        return e.readline(TIMEOUT) if line == self.ONE_PROCESS else line

    def test_no_room_for_the_constant_tables(self):
        with engine_with_shm(1024) as e:
            line = self.first_line_after_the_pool(e)
            self.assertRegex(line or "", r"^info string cannot create the shared .* table; stopping$")
            self.assertEqual(e.wait_exit(TIMEOUT), 1)

    def test_start_up_takes_a_smaller_hash(self):
        # (KB of /dev/shm, the engine searches in one process, the hash
        # table's MB in /dev/shm or None). In 24 MB the area does not fit:
        # one process, whose table lives in private memory at full size. In
        # 66 MB every fixed object fits (63 MB) and the pool's table gets 2 MB.
        pool = default_threads() > 1
        for size_kb, one_process, table_mb in [(24 * 1024, True, None), (66 * 1024, not pool, 2 if pool else None)]:
            with self.subTest(shm_kb=size_kb), engine_with_shm(size_kb) as e:
                first = e.readline(TIMEOUT)
                self.assertEqual(first == self.ONE_PROCESS, one_process, first)
                line = e.readline(TIMEOUT) if first == self.ONE_PROCESS else first
                if table_mb:
                    self.assertEqual(line, "info string not enough shared memory for the hash table; "
                                           f"using {table_mb} MB")
                    line = e.readline(TIMEOUT)
                self.assertRegex(line or "", r"^Tarq II")
                e.send("go depth 3")
                self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
                names = os.listdir(private_shm(e))
                table = os.path.join(private_shm(e), f"TARQ_HASH_{e.pid}")
                if table_mb:
                    self.assertEqual(os.path.getsize(table), table_mb * MB, names)
                else:
                    self.assertFalse(os.path.exists(table), names)
                # A new game clears every page of both tables: all of them
                # must exist (no SIGBUS from a page the file system cannot give).
                e.send("ucinewgame")
                ready(e)
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_hash_change_with_the_file_system_filling_up(self):
        with engine_with_shm(160 * 1024) as e:
            e.send("setoption name Threads value 2")  # the table in /dev/shm
            e.send("setoption name Hash value 16")
            ready(e)
            shm = private_shm(e)
            filler = os.path.join(shm, "filler")
            free = os.statvfs(shm).f_bavail * os.statvfs(shm).f_frsize
            with open(filler, "wb") as f:
                f.write(b"\0" * (free - 13 * MB))
            # 13 MB are free; with the old table gone, 29 MB: the new table
            # gets 16 MB instead of 128.
            e.send("setoption name Hash value 128")
            self.assertEqual(e.expect("info string", TIMEOUT),
                             "info string not enough shared memory for the hash table; using 16 MB")
            e.send("go depth 3")
            self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
            # With room again, the next change gets its full size, silently.
            os.unlink(filler)
            e.send("setoption name Hash value 32")
            ready(e)
            self.assertEqual(os.path.getsize(os.path.join(shm, f"TARQ_HASH_{e.pid}")), 32 * MB)
            self.assertFalse([l for l in e.lines if l.startswith("info string") and "32" in l])
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_pool_growing_without_room_takes_a_smaller_hash(self):
        # One process keeps its 128 MB table in private memory; a pool needs
        # it in /dev/shm, where about 90 MB are free: the table is made
        # again at 64 MB, and the move back to one process keeps that size.
        with engine_with_shm(160 * 1024) as e:
            e.send("setoption name Threads value 1")
            e.send("setoption name Hash value 128")
            ready(e)
            shm = private_shm(e)
            self.assertNotIn(f"TARQ_HASH_{e.pid}", os.listdir(shm))
            e.send("setoption name Threads value 2")
            self.assertEqual(e.expect("info string", TIMEOUT),
                             "info string not enough shared memory for the hash table; using 64 MB")
            self.assertEqual(os.path.getsize(os.path.join(shm, f"TARQ_HASH_{e.pid}")), 64 * MB)
            e.send("go depth 3")
            self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
            e.send("setoption name Threads value 1")
            ready(e)
            self.assertNotIn(f"TARQ_HASH_{e.pid}", os.listdir(shm))
            e.send("go depth 3")
            self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)


class DirtyInputTest(unittest.TestCase):
    """Bytes a broken or hostile client may send. The engine reads lines
    of at most 65535 characters (longer ones are dropped whole), removes one
    trailing CR, and sees a line only up to its first NUL byte."""

    # (bytes sent, then "isready" must be answered and the board must show)
    CASES = [
        (b"isready\x00quit\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"),
        (b"position startpos moves e2e4\x00 e7e5\n", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b"),
        (bytes(range(1, 10)) + bytes(range(11, 256)) + b"\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"),
        (b"position startpos moves d2d4\r\n", "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b"),
        (b"quit\r\r\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"),  # one CR only is removed
        (b"quit\rquit\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"),
        (b"\xff" * 200000 + b"\nposition startpos moves g1f3\n", "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b"),
    ]

    def board(self, e):
        e.send("d")
        return e.expect("Fen:", TIMEOUT).split(":", 1)[1].strip()

    def test_dirty_lines(self):
        for data, fen in self.CASES:
            with self.subTest(data[:40]), Engine() as e:
                e.send(data, end="")
                ready(e)
                self.assertTrue(self.board(e).startswith(fen), (data[:40], self.board(e)))
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)

    def test_longest_line_is_read_one_more_is_dropped(self):
        base = "position startpos moves e2e4"
        with Engine() as e:
            for length, fen in [(65535, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b"),
                                (65536, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w")]:
                e.send("ucinewgame")
                e.send(base + " " * (length - len(base)))
                ready(e)
                self.assertTrue(self.board(e).startswith(fen), length)
            # The CR of CR LF does not count against the limit.
            e.send("ucinewgame")
            e.send(base + " " * (65535 - len(base)), end="\r\n")
            self.assertTrue(self.board(e).startswith("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b"))

    def test_garbage_during_a_search(self):
        with Engine() as e:
            search_running(e)
            e.send(b"\x00\x01\x02 go depth 1\n" + b"x" * 100000 + b"\n" + b"position fen 8/8/8/8 w\r\n", end="")
            ready(e)
            e.send("stop")
            self.assertRegex(e.expect("bestmove", TIMEOUT), r"^bestmove [a-h][1-8][a-h][1-8]")
            self.assertEqual(sum(1 for l in e.lines if l.startswith("bestmove")), 1)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
