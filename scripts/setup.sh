#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing) and builds into build/.
# Sourced by run.sh and test.sh; usable alone.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# install_packages PACKAGE...: installs those that are missing.
install_packages() {
    local missing=() sudo="" p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install_packages build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev \
    libgtest-dev libbenchmark-dev fonts-noto-cjk

# build_tree DIR [cmake options...]
build_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
