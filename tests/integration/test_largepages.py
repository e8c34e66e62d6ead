"""The transposition table of a search pool in a hugetlbfs pool.

With "Large memory pages" on, a master whose system has a hugetlbfs mount
with enough free huge pages keeps the table of its pool there as the file
TARQ_HASH_<pid>, says "Large page hash", and its children map the same
file; the file goes on every way out that removes the /dev/shm names, and
the next master sweeps one that a killed master left. A mount that cannot
give the pages is passed over silently for /dev/shm.

The mounts are made in a private mount namespace (root only: hugetlbfs
cannot be mounted in a user namespace) held open by a sleeping shell, and
the engines enter it, so no other program on the machine sees them. The
huge pages themselves are the machine's: the case that needs free ones is
skipped, and says so, where the system has none.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from engine import SLOW, Engine, binary, free_huge_pages, machine_grants_huge_pages, shm_objects

TIMEOUT = 10.0 * SLOW
MB = 1 << 20
HASH_MB = 16


def hugetlbfs_supported():
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("nsenter"):
        return False
    with open("/proc/filesystems") as f:
        return any(line.split()[-1] == "hugetlbfs" for line in f if line.strip())


# A mount of the machine's own that has free pages comes before the
# namespace's in the engine's choice, and takes the table the cases look for.
machine_mount_first = unittest.skipIf(machine_grants_huge_pages(), "this machine's hugetlbfs pool has free pages: "
                                      "the engine takes it before the namespace's mount")


def hugetlbfs_case(cls):
    """The skips every hugetlbfs case shares."""
    needs = unittest.skipUnless(hugetlbfs_supported(), "hugetlbfs cases need root, unshare, nsenter and a kernel "
                                                       "with hugetlbfs")
    return needs(machine_mount_first(cls))


class Namespace:
    """A private mount namespace with a hugetlbfs of 2 MB pages mounted on a
    fresh directory; `options` go to the mount."""

    def __init__(self, options=""):
        self.point = tempfile.mkdtemp(prefix="tarq_huge_")
        mount = "mount -t hugetlbfs -o " + ",".join(["pagesize=2M"] + ([options] if options else []))
        self.holder = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             f'{mount} none "$0" && echo mounted && exec sleep 3600', self.point],
            stdout=subprocess.PIPE, text=True)
        self.mounted = self.holder.stdout.readline().strip() == "mounted"

    def files(self):
        """The files in the mount, seen from outside the namespace."""
        return sorted(os.listdir(f"/proc/{self.holder.pid}/root{self.point}"))

    def size_of(self, name):
        return os.stat(f"/proc/{self.holder.pid}/root{self.point}/{name}")

    def engine(self):
        return Engine(path="nsenter", args=["-t", str(self.holder.pid), "-m", binary()])

    def close(self):
        self.holder.kill()
        self.holder.wait()
        self.holder.stdout.close()
        os.rmdir(self.point)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def ready(e):
    e.send("isready")
    e.expect("readyok", TIMEOUT)


def start_pool(e):
    """Threads 2 and a 16 MB table; returns the lines up to readyok."""
    e.send("setoption name Threads value 2")
    e.send(f"setoption name Hash value {HASH_MB}")
    e.send("isready")
    return e.lines_until("readyok", TIMEOUT)


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


def child_maps(pid, path):
    """The one child of master `pid` maps `path` (children open the tables
    after the master has answered, so this waits a while)."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        for child in children(pid):
            try:
                with open(f"/proc/{child}/maps") as f:
                    if path in f.read():
                        return True
            except OSError:
                pass
        time.sleep(0.02)
    return False


def searches(e):
    e.send("go depth 8")
    return e.expect("bestmove", TIMEOUT)


@hugetlbfs_case
class HugetlbfsTableTest(unittest.TestCase):

    def setUp(self):
        if free_huge_pages() < HASH_MB // 2:
            self.skipTest(f"the system has {free_huge_pages()} free 2 MB huge pages, "
                          f"the table needs {HASH_MB // 2} (raise /proc/sys/vm/nr_hugepages to run this)")

    def test_pool_table_lives_in_the_mount_and_goes_on_every_way_out(self):
        # (way out, action, exit status)
        cases = [
            ("quit", lambda e: e.send("quit"), 0),
            ("end of input", lambda e: e.close_input(), 0),
            ("SIGTERM", lambda e: e.signal(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", lambda e: e.signal(signal.SIGHUP), -signal.SIGHUP),
        ]
        with Namespace() as ns:
            self.assertTrue(ns.mounted)
            for name, leave, status in cases:
                with self.subTest(name), ns.engine() as e:
                    lines = start_pool(e)
                    self.assertIn("Large page hash", lines)
                    table = f"TARQ_HASH_{e.pid}"
                    self.assertEqual(ns.files(), [table])
                    st = ns.size_of(table)
                    self.assertEqual((st.st_size, st.st_mode & 0o777, st.st_uid), (HASH_MB * MB, 0o600, os.geteuid()))
                    self.assertNotIn(table, shm_objects(e.pid))
                    # The child maps the master's file, not a table of its own.
                    self.assertTrue(child_maps(e.pid, f"{ns.point}/{table}"), "the child never mapped the table")
                    self.assertRegex(searches(e), r"^bestmove [a-h][1-8][a-h][1-8]")
                    leave(e)
                    self.assertEqual(e.wait_exit(TIMEOUT), status)
                    self.assertEqual(ns.files(), [])
                    self.assertEqual(shm_objects(e.pid), [])

    def test_table_of_a_killed_master_is_swept_by_the_next(self):
        with Namespace() as ns:
            with ns.engine() as killed:
                self.assertIn("Large page hash", start_pool(killed))
                killed.signal(signal.SIGKILL)
                killed.wait_exit(TIMEOUT)
                self.assertEqual(ns.files(), [f"TARQ_HASH_{killed.pid}"])
            with ns.engine() as e:
                ready(e)
                self.assertNotIn(f"TARQ_HASH_{killed.pid}", ns.files())
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)


@hugetlbfs_case
class HugetlbfsFallbackTest(unittest.TestCase):

    def test_a_mount_that_cannot_give_the_pages_is_passed_over(self):
        # A mount limited to one huge page: with free pages on the system the
        # allocation of the file fails at its second page, without them the
        # mount is skipped at once. Either way the table goes to /dev/shm, the
        # pool searches, and nothing is left in the mount.
        with Namespace("size=2M") as ns:
            self.assertTrue(ns.mounted)
            with ns.engine() as e:
                lines = start_pool(e)
                self.assertNotIn("Large page hash", lines)
                self.assertEqual(ns.files(), [])
                table = f"TARQ_HASH_{e.pid}"
                self.assertIn(table, shm_objects(e.pid))
                self.assertEqual(os.path.getsize(f"/dev/shm/{table}"), HASH_MB * MB)
                self.assertTrue(child_maps(e.pid, f"/dev/shm/{table}"), "the child never mapped the table")
                self.assertRegex(searches(e), r"^bestmove [a-h][1-8][a-h][1-8]")
                e.send("quit")
                self.assertEqual(e.wait_exit(TIMEOUT), 0)
                self.assertEqual(ns.files(), [])
                self.assertEqual(shm_objects(e.pid), [])


if __name__ == "__main__":
    unittest.main()
