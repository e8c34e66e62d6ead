#!/bin/bash
# Installs the Debian packages that building and testing tarq need, when they
# are missing, and any further packages named on the command line (make speed
# asks for toga2). Does nothing for packages already present; runs apt-get
# only as root and only when at least one package is missing.
set -euo pipefail

packages=(g++ g++-multilib cmake make libgtest-dev python3 stockfish "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done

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
