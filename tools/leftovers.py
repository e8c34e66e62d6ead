#!/usr/bin/env python3
"""Runs a command (make test's steps) and fails when it leaves files behind.

    python3 tools/leftovers.py COMMAND [ARG...]

The machine is shared: other programs create and remove files in /tmp and
/dev/shm meanwhile, so only what this run can be told apart by is checked:

- temporary files: the command runs with TMPDIR set to a fresh directory
  of its own (Python's tempfile, mktemp, valgrind and the compilers put
  their files there); whatever is still in it at the end was left by the
  run. The directory is removed afterwards, so /tmp is as it was.
- named objects: a TARQ_* name in /dev/shm (or in a hugetlbfs mount) that
  did not exist before the run and whose process is no longer alive. A
  running engine's names are its own; those of a finished one must be gone
  (the engine removes them on every way out but SIGKILL, and a killed
  engine's names are swept by the next engine's start).
- the working tree: files that `git status` lists as untracked after the
  run and did not before (the build folders and the engines that
  `make EXE=` names at the root are ignored).

The exit status is the command's, or 1 when it succeeded but left files.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A finished engine removes its names before it ends, so there is no race
# with its exit; the grace covers an engine ending just as the run does.
GRACE_S = 3.0


def object_dirs():
    """/dev/shm and the hugetlbfs mounts; LEFTOVERS_OBJECT_DIRS (separated
    by colons) names others instead, for the tool's own test."""
    if os.environ.get("LEFTOVERS_OBJECT_DIRS"):
        return os.environ["LEFTOVERS_OBJECT_DIRS"].split(":")
    dirs = ["/dev/shm"]
    try:
        with open("/proc/mounts") as f:
            dirs += [fields[1] for fields in (line.split() for line in f) if len(fields) > 2 and fields[2] == "hugetlbfs"]
    except OSError:
        pass
    return dirs


def named_objects():
    """{path: the process ids in its name} of every TARQ_* object we can see."""
    found = {}
    for d in object_dirs():
        try:
            names = os.listdir(d)
        except OSError:
            continue
        for name in names:
            if name.startswith("TARQ_"):
                found[os.path.join(d, name)] = [int(t) for t in name[5:].split("_") if t.isdigit()]
    return found


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def untracked():
    r = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"], cwd=ROOT, capture_output=True,
                       text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        return set()  # not a git checkout: nothing to compare
    return {line[3:] for line in r.stdout.splitlines() if line.startswith("??")}


def leaked_objects(before):
    """The new TARQ_* objects no live process owns, after the grace."""
    deadline = time.monotonic() + GRACE_S
    while True:
        now = named_objects()
        leaked = sorted(p for p, pids in now.items() if p not in before and pids and not any(map(alive, pids)))
        if not leaked or time.monotonic() > deadline:
            return leaked
        time.sleep(0.2)


def listing(top):
    found = []
    for base, dirs, files in os.walk(top):
        found += [os.path.relpath(os.path.join(base, n), top) + ("/" if n in dirs else "") for n in dirs + files]
    return sorted(found)


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    objects_before = set(named_objects())
    untracked_before = untracked()
    scratch = tempfile.mkdtemp(prefix="tarq-test-")
    env = dict(os.environ, TMPDIR=scratch)
    try:
        # close_fds=False keeps make's job server for the commands below.
        status = subprocess.run(argv, env=env, close_fds=False).returncode
        left = listing(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    faults = []
    if left:
        faults.append(f"temporary files left in $TMPDIR ({scratch}, now removed):\n    " + "\n    ".join(left))
    leaked = leaked_objects(objects_before)
    if leaked:
        faults.append("named objects of ended processes left:\n    " + "\n    ".join(leaked))
    new_files = sorted(untracked() - untracked_before)
    if new_files:
        faults.append("untracked files left in the working tree:\n    " + "\n    ".join(new_files))
    if faults:
        print("== leftovers:\n  " + "\n  ".join(faults), file=sys.stderr)
        return status or 1
    print("== leftovers: none (temporary files, named objects, untracked files)")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
