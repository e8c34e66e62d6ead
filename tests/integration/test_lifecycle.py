"""Start-up, the ways an engine ends, and the named objects it leaves.

After any run, /dev/shm must hold no TARQ_* object of the finished engine:
the engine removes its names on "quit", at the end of input and on the
termination signals; after SIGKILL the next engine's start-up sweep does.
"""

import os
import signal
import time
import unittest

from engine import SANITIZED, SLOW, Engine, banner, shm_objects, timing

TIMEOUT = 5.0 * SLOW
# From the process start to the "readyok" that answers an "isready" sent at
# once; about 50 ms here, most of it the file system allocating the pages
# of the shared tables. A sanitized build does the same work several times
# slower. The median of a few starts must stay within five times this.
STARTUP_TARGET_S = 2.0 if SANITIZED else 0.1


def ready(engine):
    engine.send("isready")
    engine.expect("readyok", TIMEOUT)


class StartupTest(unittest.TestCase):
    def test_banner_first_and_readyok_soon_after_launch(self):
        times = []
        for _ in range(3):
            with Engine() as e:
                e.send("isready")
                # The hash table is made before the banner, and says so when
                # huge pages back it.
                first = e.readline(TIMEOUT)
                while first == "Large page hash":
                    first = e.readline(TIMEOUT)
                e.expect("readyok", TIMEOUT)
                times.append(time.monotonic() - e.start_time)
                self.assertEqual(first, banner(e.path), "the banner must be the first line")
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)
        median = timing("readyok after the start", times, STARTUP_TARGET_S)
        self.assertLess(median, 5 * STARTUP_TARGET_S, f"readyok came {median * 1000:.0f} ms after the start")

    def test_uci_identifies_the_build_and_ends_with_uciok(self):
        with Engine() as e:
            e.send("uci")
            lines = e.lines_until(lambda line: line.endswith("uciok"), TIMEOUT)
            self.assertIn("id name " + banner(e.path), lines)
            self.assertEqual(lines[-1], "uciok")
            ready(e)
            e.send("quit")
            self.assertEqual(e.wait_exit(TIMEOUT), 0)


class CleanExitTest(unittest.TestCase):
    """Each way out leaves no object of the engine behind."""

    def run_engine_until(self, finish, expected_status):
        with Engine() as e:
            e.send("uci")
            e.expect("uciok", TIMEOUT)
            ready(e)
            created = shm_objects(e.pid)
            finish(e)
            status = e.wait_exit(TIMEOUT)
            self.assertEqual(status, expected_status)
            self.assertEqual(shm_objects(e.pid), [], f"left behind (created {created})")
            return created

    def test_quit(self):
        self.run_engine_until(lambda e: e.send("quit"), 0)

    def test_quit_with_cr_lf(self):
        self.run_engine_until(lambda e: e.send("quit", end="\r\n"), 0)

    def test_end_of_input(self):
        self.run_engine_until(lambda e: e.close_input(), 0)

    def test_end_of_input_after_a_partial_line(self):
        # The unterminated "quit" is not a command; the end of input still
        # ends the engine with status 0.
        def finish(e):
            e.send("quit", end="")
            e.close_input()
        self.run_engine_until(finish, 0)

    def test_termination_signals(self):
        # The engine cleans up, then ends by the signal itself.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                self.run_engine_until(lambda e: e.signal(number), -number)

    def test_broken_output_pipe(self):
        # The interface went away: the next write raises SIGPIPE.
        def finish(e):
            e.close_output()
            e.send("isready")
        self.run_engine_until(finish, -signal.SIGPIPE)


class KilledEngineTest(unittest.TestCase):
    def test_next_master_sweeps_what_a_killed_one_left(self):
        with Engine() as killed:
            ready(killed)
            left = shm_objects(killed.pid)
            if not left:
                self.skipTest("the engine creates no named objects")
            killed.signal(signal.SIGKILL)
            self.assertEqual(killed.wait_exit(TIMEOUT), -signal.SIGKILL)
            self.assertEqual(shm_objects(killed.pid), left, "SIGKILL cannot clean up")

        with Engine() as successor:
            ready(successor)
            self.assertEqual(shm_objects(killed.pid), [], "the start-up sweep must remove them")
            self.assertNotEqual(shm_objects(successor.pid), [], "the new engine has its own")
            successor.send("quit")
            self.assertEqual(successor.wait_exit(TIMEOUT), 0)


class SideBySideTest(unittest.TestCase):
    def test_two_engines_answer_independently(self):
        with Engine() as a, Engine() as b:
            for e in (a, b):
                e.send("uci")
            for e in (a, b):
                e.expect("uciok", TIMEOUT)
            for _ in range(3):
                ready(a)
                ready(b)
            objects_a, objects_b = shm_objects(a.pid), shm_objects(b.pid)
            self.assertFalse(set(objects_a) & set(objects_b))

            # Each engine keeps its own position.
            a.send("position startpos moves e2e4")
            b.send("position fen 8/8/8/4k3/8/8/8/4K3 w - - 0 1")
            a.send("d")
            a.expect(lambda line: "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b" in line, TIMEOUT)
            b.send("d")
            b.expect(lambda line: "8/8/8/4k3/8/8/8/4K3 w" in line, TIMEOUT)

            a.send("quit")
            self.assertEqual(a.wait_exit(TIMEOUT), 0)
            self.assertEqual(shm_objects(a.pid), [])
            ready(b)
            self.assertEqual(shm_objects(b.pid), objects_b, "the other engine's exit removed ours")
            b.send("quit")
            self.assertEqual(b.wait_exit(TIMEOUT), 0)
            self.assertEqual(shm_objects(b.pid), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
