#!/bin/bash
# Installs the Debian packages that building and testing tarq need, when they
# are missing, and any further packages named on the command line (make speed
# asks for toga2). Does nothing for packages already present; runs apt-get
# only as root and only when at least one package is missing. When another
# install holds the package manager's lock (a second checkout's make test, an
# unattended upgrade), it waits for it, at most TARQ_APT_LOCK_WAIT seconds
# (default 600), instead of failing at once.
set -euo pipefail

packages=(g++ g++-multilib cmake make libgtest-dev python3 stockfish
          clang libclang-rt-14-dev clang-format valgrind util-linux libfathom-dev fathom dpkg-dev "$@")
declare -A why=(
    [g++]="the C++ compiler"
    [g++-multilib]="the 32-bit build (build32/)"
    [cmake]="the build system"
    [make]="the top-level Makefile"
    [libgtest-dev]="the unit tests (GoogleTest sources, built with the engine's flags)"
    [python3]="the integration tests and tools/match.py"
    [stockfish]="the perft and mate-distance oracle, and the referee and opponent of the test games"
    [clang]="the fuzz build (build-fuzz/, libFuzzer)"
    [libclang-rt-14-dev]="the fuzzer, address and undefined-behaviour runtimes of clang"
    [clang-format]="make format-check (make test) and make format"
    [valgrind]="the memcheck run (make valgrind, make test)"
    [util-linux]="unshare, for the private /dev/shm of the fault tests"
    [libfathom-dev]="the tablebase prober's header and library (a fallback when its source is missing)"
    [fathom]="the command-line tablebase prober, an oracle of the tablebase tests"
    [dpkg-dev]="dpkg-source, which apt-get source needs to unpack fathom's source"
    [toga2]="the second peer of make speed"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done

# The Windows builds (make windows) and their tests under Wine. Optional: when
# they cannot be had, make test says so and skips the Windows part; nothing
# here fails the script. 32-bit Wine comes from the i386 architecture and is
# installed on its own, so that a system without it still gets the rest.
windows_install() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${TARQ_APT_LOCK_WAIT:-600}" "$@"
}
windows_present() { dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'; }
windows_main=()
for p in g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64; do
    windows_present "$p" || windows_main+=("$p")
done
windows_i386=()
windows_present wine32:i386 || windows_i386=(wine32:i386)
windows_missing=("${windows_main[@]}" "${windows_i386[@]}")
if [ ${#windows_missing[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: for the Windows builds and their tests, as root: dpkg --add-architecture i386 &&" \
         "apt-get update && apt-get install ${windows_missing[*]}" >&2
elif [ ${#windows_missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${windows_missing[*]} (the Windows builds and their tests under Wine)"
    if [ ${#windows_i386[@]} -gt 0 ]; then
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 || true
    fi
    windows_install update -q || true
    for group in "${windows_main[*]}" "${windows_i386[*]}"; do
        [ -n "$group" ] || continue
        # shellcheck disable=SC2086  # the group is a list of names
        windows_install install -y -q --no-install-recommends $group ||
            echo "install-deps: could not install $group; make test skips what needs it" >&2
    done
fi

# Fathom's source, from Debian's source package: every build compiles the
# tablebase prober from it (cmake/fathom.cmake). apt-get source needs a
# deb-src entry, added here beside the system's own entries when missing.
fathom_source() {
    ls -d /usr/src/fathom-src/fathom-*/src/tbprobe.c >/dev/null 2>&1 && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: for Fathom's source, as root: add a deb-src entry and run" \
             "(cd /usr/src/fathom-src && apt-get source fathom)" >&2
        return 0
    fi
    if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        cat >/etc/apt/sources.list.d/tarq-deb-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
        apt-get -o DPkg::Lock::Timeout="${TARQ_APT_LOCK_WAIT:-600}" update -q || true
    fi
    mkdir -p /usr/src/fathom-src
    (cd /usr/src/fathom-src && apt-get source -q fathom) ||
        echo "install-deps: could not fetch Fathom's source; builds link Debian's libfathom or go without tablebases" >&2
}

if [ ${#missing[@]} -eq 0 ]; then
    fathom_source
    echo "install-deps: all packages present (${packages[*]})"
    exit 0
fi

echo "install-deps: missing Debian packages:"
for p in "${missing[@]}"; do
    echo "  $p: ${why[$p]}"
done

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: not root, install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

lock_wait=${TARQ_APT_LOCK_WAIT:-600}

# apt-get waiting for the locks: dpkg's lock through apt's own timeout, the
# package lists' lock (which that timeout does not cover everywhere) by
# trying again every 5 seconds until the same deadline.
apt_get() {
    local deadline=$((SECONDS + lock_wait)) log status
    log=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$log" || status=$?
        cat "$log" >&2
        if [ "$status" -ne 0 ] && grep -qE "Could not get lock|Unable to lock|Unable to acquire" "$log" &&
            [ "$SECONDS" -lt "$deadline" ]; then
            echo "install-deps: another install holds the package manager's lock; waiting" \
                 "(at most $((deadline - SECONDS)) s more)" >&2
            sleep 5
            continue
        fi
        rm -f "$log"
        return "$status"
    done
}

echo "install-deps: installing ${missing[*]} with apt-get"
export DEBIAN_FRONTEND=noninteractive
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
fathom_source
