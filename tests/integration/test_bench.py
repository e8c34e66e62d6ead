"""The bench node count is the engine's behavioural signature: the same run
to run, with the hardware or the software population count, and for the
64-bit and the 32-bit build. The 32-bit and the sanitizer builds compare
themselves with build/tarq, which `make test` builds and tests first.

Distributed testing frameworks build the engine with `make EXE=NAME` (and
maybe CXX=...) and read the count and the speed from `./NAME bench`; that
path is tested with build/tarq's run, where the build is already there.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from engine import SANITIZED, SLOW, binary

# The node count of `tarq bench` (default depth 12) for every build and both
# population counts. A change meant to alter the search or the evaluation
# updates this number in the same commit and says why in its message; any
# other change leaves it as it is.
BENCH_NODES = 20974488

DEPTH = "6" if SANITIZED else "9"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bench_nodes(path, *args):
    """The total and the per-position counts of `tarq bench ARGS`."""
    out = subprocess.run([path, "bench", *args], capture_output=True, text=True,
                         timeout=300 * SLOW, stdin=subprocess.DEVNULL)
    assert out.returncode == 0, out.stderr[-2000:]
    nodes = re.search(r"^Nodes searched: (\d+)$", out.stdout, re.M)
    assert nodes, out.stdout[-2000:]
    per_position = re.findall(r"^Position \d+: (\d+) nodes$", out.stdout, re.M)
    assert len(per_position) == 30, out.stdout[-2000:]
    return int(nodes.group(1)), per_position


class BenchTest(unittest.TestCase):
    def test_default_bench_gives_the_recorded_count(self):
        path = binary()
        for args in ((), ("12", "soft")):
            started = time.monotonic()
            nodes, per_position = bench_nodes(path, *args)
            print(f"{path} bench {' '.join(args)}: {nodes} nodes in {time.monotonic() - started:.1f} s",
                  file=sys.stderr)
            self.assertEqual(nodes, BENCH_NODES, f"bench {' '.join(args)}; per position: {' '.join(per_position)}")

    def test_node_count_is_the_same_every_way(self):
        path = binary()
        first = bench_nodes(path, DEPTH)
        self.assertGreater(first[0], 10000)
        self.assertEqual(bench_nodes(path, DEPTH), first, "a second run differs")
        self.assertEqual(bench_nodes(path, DEPTH, "soft"), first, "the software population count differs")
        reference = os.path.join(ROOT, "build", "tarq")
        if os.path.exists(reference) and os.path.realpath(reference) != os.path.realpath(path):
            self.assertEqual(bench_nodes(reference, DEPTH), first, f"{path} differs from {reference}")


def make(*args):
    """`make ARGS` at the repository's root, as a worker runs it (outside
    the make that runs the tests)."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CXX")}
    jobs = str(len(os.sched_getaffinity(0)))
    r = subprocess.run(["make", f"JOBS={jobs}", *args], cwd=ROOT, env=env, capture_output=True, text=True,
                       timeout=1200, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]


def untracked():
    """The files git would list as new in the working tree."""
    r = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"], cwd=ROOT, capture_output=True,
                       text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stderr
    return [l[3:] for l in r.stdout.splitlines() if l.startswith("??")]


@unittest.skipUnless(os.path.realpath(os.environ.get("TARQ_BIN", "")) == os.path.join(ROOT, "build", "tarq"),
                     "the make EXE= path is tested with the default build, build/tarq")
class MakeExeTest(unittest.TestCase):
    def check_engine(self, path):
        """bench: the recorded count, in well under a minute, with the count and
        the speed in its last lines."""
        started = time.monotonic()
        out = subprocess.run([path, "bench"], capture_output=True, text=True, timeout=120,
                             stdin=subprocess.DEVNULL)
        seconds = time.monotonic() - started
        lines = out.stdout.splitlines()
        self.assertEqual(out.returncode, 0)
        self.assertEqual(lines[-3], f"Nodes searched: {BENCH_NODES}", lines[-3:])
        self.assertRegex(lines[-1], r"^Nodes/second: \d+$")
        print(f"{path} bench: {seconds:.1f} s", file=sys.stderr)
        self.assertLess(seconds, 60)

    def test_make_exe_builds_the_engine_under_that_name(self):
        # At the root, as the README shows it: git does not list the engine.
        name = f"tarq-exe-test-{os.getpid()}"
        before = untracked()
        try:
            make(f"EXE={name}")
            self.check_engine(os.path.join(ROOT, name))
            self.assertEqual(sorted(set(untracked()) - set(before)), [], "make EXE= left untracked files")
        finally:
            if os.path.exists(os.path.join(ROOT, name)):
                os.remove(os.path.join(ROOT, name))

    def test_make_exe_makes_the_folder_of_the_path(self):
        with tempfile.TemporaryDirectory() as scratch:
            engine = os.path.join(scratch, "not", "there", "tarq")
            make(f"EXE={engine}")
            with open(engine, "rb") as f, open(os.path.join(ROOT, "build", "tarq"), "rb") as g:
                self.assertTrue(f.read() == g.read(), "the copy differs from build/tarq")
            self.assertTrue(os.access(engine, os.X_OK))

    def test_make_clean_leaves_no_build_folder(self):
        # Every build folder git ignores, in a scratch copy of the tree's
        # Makefile, so that the real build folders stay.
        with open(os.path.join(ROOT, ".gitignore")) as f:
            folders = [l.strip().strip("/") for l in f if re.fullmatch(r"/build[^/]*/", l.strip())]
        self.assertIn("build-exe", folders)
        with tempfile.TemporaryDirectory() as scratch:
            shutil.copy(os.path.join(ROOT, "Makefile"), scratch)
            for folder in folders:
                os.makedirs(os.path.join(scratch, folder, "CMakeFiles"))
            r = subprocess.run(["make", "clean"], cwd=scratch, capture_output=True, text=True, timeout=60,
                               stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(set(os.listdir(scratch)) - {"Makefile"}), [], "left by make clean")

    def test_make_exe_builds_with_the_compiler_cxx_names(self):
        # A compiler that logs its calls and hands them on to g++.
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "calls")
            wrapper = os.path.join(scratch, "logging-g++")
            with open(wrapper, "w") as f:
                f.write(f"#!/bin/sh\necho \"$*\" >> {log}\nexec {shutil.which('g++')} \"$@\"\n")
            os.chmod(wrapper, 0o755)
            engine = os.path.join(scratch, "engine")
            make(f"EXE={engine}", f"CXX={wrapper}", f"EXE_DIR={scratch}/build")
            with open(log) as f:
                self.assertTrue(any("main.cpp" in call for call in f), "the engine was not compiled with CXX")
            self.check_engine(engine)


if __name__ == "__main__":
    unittest.main()
