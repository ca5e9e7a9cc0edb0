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
    libgtest-dev libbenchmark-dev fonts-noto-cjk qt6-translations-l10n locales libc-l10n \
    clang-format qt6-declarative-dev lintian ccache libuchardet-dev
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The tests run once more as on a Japanese system, with glibc's messages in Japanese.
if ! locale -a 2>/dev/null | grep -qx 'ja_JP\.utf8'; then
    echo "Generating the ja_JP.UTF-8 locale"
    $sudo localedef -i ja_JP -c -f UTF-8 -A /usr/share/locale/locale.alias ja_JP.UTF-8
fi

# In CI (CI=true) a warning fails the build; VEILMARK_WERROR=ON|OFF decides elsewhere.
werror=${VEILMARK_WERROR:-$([ "${CI:-}" = true ] && echo ON || echo OFF)}

# Compiler results are kept by ccache: a second clone of the same sources, wherever it lies,
# builds from the cache (paths below the clone are hashed relative to it).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# build_tree DIR [cmake options...]
build_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DVEILMARK_WERROR="$werror" "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
