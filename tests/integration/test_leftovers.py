"""tools/leftovers.py, which runs make test's steps: it fails a run that
leaves a temporary file, a named object of an ended process or an untracked
file, and passes one that leaves nothing, whatever else the machine does."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "leftovers.py")


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


class LeftoversTest(unittest.TestCase):
    def test_what_a_run_leaves_fails_it(self):
        # The named objects in a folder of their own: an engine starting
        # elsewhere on the machine would sweep a dead process's name from
        # /dev/shm before the check sees it.
        objects = tempfile.TemporaryDirectory()
        self.addCleanup(objects.cleanup)
        env = dict(os.environ, LEFTOVERS_OBJECT_DIRS=objects.name)
        probe = f"leftover-probe-{os.getpid()}"
        shm = os.path.join(objects.name, f"TARQ_TEST_{dead_pid()}")
        live = os.path.join(objects.name, f"TARQ_TEST_{os.getpid()}")
        # (what, the shell command run, its exit status, what the report names)
        cases = [
            ("nothing left", "touch \"$TMPDIR/x\" && rm \"$TMPDIR/x\"", 0, None),
            ("its own failure", "exit 3", 3, None),
            ("a temporary file", "mkdir \"$TMPDIR/d\" && touch \"$TMPDIR/d/f\"", 1, "d/f"),
            ("a named object of a live process", f"touch {live}", 0, None),
            ("a named object of an ended process", f"touch {shm}", 1, shm),
            ("an untracked file", f"touch {os.path.join(ROOT, probe)}", 1, probe),
        ]
        if not os.path.exists(os.path.join(ROOT, ".git")):
            cases.pop()  # no git checkout: no untracked files to tell
        for what, command, status, named in cases:
            with self.subTest(what):
                try:
                    r = subprocess.run([sys.executable, TOOL, "sh", "-c", command], capture_output=True, text=True,
                                       timeout=60, stdin=subprocess.DEVNULL, env=env)
                finally:
                    for path in (shm, live, os.path.join(ROOT, probe)):
                        if os.path.exists(path):
                            os.remove(path)
                self.assertEqual(r.returncode, status, r.stderr)
                if named:
                    self.assertIn(named, r.stderr)
                else:
                    self.assertNotIn("left", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
