#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the non-GUI
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DVEILMARK_SANITIZE=ON -DVEILMARK_GUI=OFF \
    -DVEILMARK_BENCH=OFF

status=0
echo "== tests"
ctest --test-dir build --output-on-failure -j 2 || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j 2 || status=1
exit $status
