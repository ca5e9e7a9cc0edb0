#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the non-GUI
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DVEILMARK_SANITIZE=ON -DVEILMARK_GUI=OFF \
    -DVEILMARK_BENCH=OFF

# The browser test renders converted pages in headless Chromium; it skips where none is.
install_packages chromium >/dev/null 2>&1 || echo "Chromium could not be installed: the browser test will skip"

status=0
echo "== tests"
ctest --test-dir build --output-on-failure -j 2 || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j 2 || status=1

# The fuzz targets, built with clang's libFuzzer, each for a short run from an empty corpus.
install_packages clang libclang-rt-14-dev >/dev/null 2>&1 || true
if command -v clang++ >/dev/null; then
    echo "== fuzz targets, 20 s each"
    cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build-fuzz -j "$(nproc)"
    runs=$(mktemp -d)
    bin=$(realpath build-fuzz)
    for target in engine finder page profile codepage; do
        mkdir "$runs/$target"
        if (cd "$runs" && TMPDIR="$runs" "$bin/fuzz_$target" -max_total_time=20 \
                "$runs/$target" >"$runs/$target.log" 2>&1); then
            echo "fuzz_$target: $(grep -E '^Done' "$runs/$target.log")"
        else
            tail -n 40 "$runs/$target.log"
            echo "fuzz_$target failed; the input is in the log above"
            status=1
        fi
    done
    rm -rf "$runs"
else
    echo "== fuzz targets skipped: clang could not be installed"
fi
exit $status
