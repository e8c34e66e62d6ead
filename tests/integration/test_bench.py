"""The bench node count is the engine's behavioural signature: the same run
to run, with the hardware or the software population count, and for the
64-bit and the 32-bit build. The 32-bit and the sanitizer builds compare
themselves with build/tarq, which `make test` builds and tests first."""

import os
import re
import subprocess
import sys
import time
import unittest

from engine import SANITIZED, SLOW, binary

# The node count of `tarq bench` (default depth 12) for every build and both
# population counts. A change meant to alter the search or the evaluation
# updates this number in the same commit and says why in its message; any
# other change leaves it as it is.
BENCH_NODES = 19184944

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


if __name__ == "__main__":
    unittest.main()
