"""The soak harness (tools/soak.py) in short: 30 very fast games with
faults injected, tarq searching with two processes (and Threads changes
injected), must end with no fault of tarq; and the harness must see a
fault when the engine commits one (a stand-in engine that dies mid-game).

Not run on the sanitized build, whose engine is too slow for 1 s games.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from engine import SANITIZED, binary

SOAK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "soak.py")
STOCKFISH = shutil.which("stockfish") or "/usr/games/stockfish"

# Forwards the UCI conversation to stockfish and dies at its fifth "go".
DYING_ENGINE = r'''#!/usr/bin/env python3
import os, subprocess, sys, threading
sf = subprocess.Popen([%r], stdin=subprocess.PIPE, stdout=sys.stdout, bufsize=0)
goes = 0
for line in sys.stdin:
    if line.startswith("go") and not line.startswith("go ponder"):
        goes += 1
        if goes == 5:
            sf.kill()
            os._exit(3)
    sf.stdin.write(line.encode())
sf.stdin.close()
sf.wait()
'''


def soak(tarq, *args):
    run = subprocess.run([sys.executable, "-B", SOAK, "--tarq", tarq, *args],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
    return run.returncode, run.stdout


def fault_counts(output):
    line = next(l for l in output.splitlines() if l.startswith("tarq faults: "))
    return {k.strip(): int(v) for k, v in re.findall(r"([a-z ]+) (\d+)", line[len("tarq faults: "):])}


@unittest.skipIf(SANITIZED, "the sanitized engine is too slow for 1 s games")
@unittest.skipUnless(os.access(STOCKFISH, os.X_OK), "stockfish is not installed")
class SoakTest(unittest.TestCase):
    def test_short_soak_has_no_fault(self):
        status, output = soak(binary(), "--games", "30", "--concurrency", "2", "--threads", "2")
        print("\n" + "\n".join(l for l in output.splitlines() if not l.startswith("  ")), end="")
        self.assertEqual(status, 0, output[-4000:])
        self.assertIn("games played: 30 of 30", output)
        self.assertEqual(set(fault_counts(output).values()), {0}, output[-4000:])
        self.assertRegex(output, r"injected: .*isready \d+")
        self.assertRegex(output, r"injected: .*ponderhit \d+")
        self.assertRegex(output, r"injected: .*Threads \d+")

    def test_a_dying_engine_is_counted(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "dying")
            with open(path, "w") as f:
                f.write(DYING_ENGINE % STOCKFISH)
            os.chmod(path, 0o755)
            status, output = soak(path, "--games", "2", "--concurrency", "1", "--no-ponder")
        self.assertEqual(status, 1, output[-4000:])
        self.assertGreaterEqual(fault_counts(output)["crash"], 1, output[-4000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
