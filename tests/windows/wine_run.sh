#!/bin/sh
# wine_run.sh LOADER PROGRAM [ARGUMENTS...]
#
# Runs a Windows test program under Wine, headless, in a fresh prefix of its
# own that is removed afterwards, and exits with the program's status.
# LOADER is the Wine loader for the program's width (/usr/lib/wine/wine64 for
# 64-bit programs, /usr/lib/wine/wine for 32-bit ones). Without it the test is
# skipped: the line below is what ctest looks for to report it as skipped.
loader=$1
shift
if ! command -v "$loader" >/dev/null 2>&1; then
    echo "windows tests skipped: the Wine loader $loader is not installed (tools/install-deps.sh installs it)"
    exit 0
fi
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tarq-wine.XXXXXX") || exit 1
export WINEPREFIX
export WINEDEBUG=-all
"$loader" "$@"
status=$?
wineserver -k 2>/dev/null
rm -rf "$WINEPREFIX"
exit $status
