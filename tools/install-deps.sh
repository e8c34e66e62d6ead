#!/bin/bash
# Installs the Debian packages that building and testing tarq need, when they
# are missing. Does nothing for packages already present; runs apt-get only as
# root and only when at least one package is missing.
set -euo pipefail

packages=(g++ g++-multilib cmake make libgtest-dev python3 stockfish)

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

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: not root, install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
