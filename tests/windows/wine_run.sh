#!/bin/sh
# wine_run.sh LOADER PROGRAM [ARGUMENTS...]
#
# Runs a Windows test program under Wine, headless, in a fresh prefix (and
# TMPDIR) of its own that is removed afterwards, and exits with the
# program's status.
# LOADER is the Wine loader for the program's width (/usr/lib/wine/wine64 for
# 64-bit programs, /usr/lib/wine/wine for 32-bit ones). Without it the test is
# skipped: the line below is what ctest looks for to report it as skipped.
loader=$1
shift
if ! command -v "$loader" >/dev/null 2>&1; then
    echo "windows tests skipped: the Wine loader $loader is not installed (tools/install-deps.sh installs it)"
    exit 0
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarq-wine.XXXXXX") || exit 1
# The Wine server keeps its lock in a folder of TMPDIR that outlives it:
# a TMPDIR of the prefix's own goes with it.
export WINEPREFIX="$scratch/prefix" TMPDIR="$scratch/tmp"
mkdir "$TMPDIR" || exit 1
export WINEDEBUG=-all
"$loader" "$@"
status=$?
wineserver -k 2>/dev/null
rm -rf "$scratch"
exit $status
