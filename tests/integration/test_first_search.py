"""The first search after the hash tables are made must not pay for their
memory: every page of every large table is brought in before "readyok".

A table whose pages the search touches first costs a page fault per page,
each a page the kernel must clear (tens of thousands for the default hash
in 4 KB pages); a short search then answers late with a blind move. The
test counts the faults the engine's processes take during one search, from
their own counters, so it holds on a loaded machine as well as on an idle
one.
"""
import os
import unittest

from engine import SANITIZED, SLOW, Engine
from test_parallel import children, ready

TIMEOUT = 10.0 * SLOW
# Faults a search may take for the first touch of its small buffers (stack,
# ply records, output): tens. A table left untouched gives one per page of
# its memory: 8,192 for the pawn table alone in 4 KB pages, and still over a
# thousand where huge pages back some of the tables.
# The sanitizers keep a shadow of all memory, one shadow page for eight,
# which a search touches first for every table (about 3,400 faults here):
# still a tenth of the faults of untouched tables.
MOST_FAULTS = 10000 if SANITIZED else 500


def faults(pid):
    """Minor plus major page faults of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[7]) + int(fields[9])


def pool_faults(e):
    return {pid: faults(pid) for pid in [e.pid, *children(e.pid)[0].values()]}


def search(e, go):
    before = pool_faults(e)
    e.send("position startpos moves e2e4 c7c5 g1f3 d7d6")
    e.send(go)
    e.lines_until("bestmove", TIMEOUT * 3)
    after = pool_faults(e)
    return {pid: after[pid] - before[pid] for pid in before}


class FirstSearchTest(unittest.TestCase):
    # Each row: what makes the tables, then the search that must find every
    # page in memory. "Large memory pages" off gives 4 KB pages, where an
    # untouched table shows in thousands of faults.
    CASES = [
        ("start", []),
        ("hash change", ["setoption name Hash value 64"]),
        ("threads change", ["setoption name Threads value 2"]),
        ("threads back to one", ["setoption name Threads value 2", "setoption name Threads value 1"]),
        ("new game", ["ucinewgame"]),
        ("clear hash", ["setoption name Clear Hash"]),
    ]

    def test_no_search_pays_for_the_tables_pages(self):
        for pages in ("false", "true"):
            for name, commands in self.CASES:
                with self.subTest(large_pages=pages, made_by=name), Engine() as e:
                    e.send(f"setoption name Large memory pages value {pages}")
                    e.send("setoption name Threads value 1")
                    for command in commands:
                        e.send(command)
                        ready(e)
                    ready(e)
                    taken = search(e, "go nodes 300000")
                    print(f"\n[ measure ] large pages {pages}, {name}: faults in the first search {taken}")
                    for pid, count in taken.items():
                        self.assertLess(count, MOST_FAULTS, f"process {pid}")


if __name__ == "__main__":
    unittest.main()
