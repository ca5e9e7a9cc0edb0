#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then again with the
# locale of a Japanese system, then everything (windows included) under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets; last, the format of the C++ files this
# branch changes. Each test program is a CTest test, all its cases in one process (the display
# programs: one process per case), with a time limit (cmake/VeilmarkTests.cmake).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
started=$SECONDS

build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DVEILMARK_SANITIZE=ON -DVEILMARK_GUI=ON \
    -DVEILMARK_BENCH=OFF

# The files changed against the merge base with main (or, on main itself, the last commit).
changed_sources() {
    local base=""
    for ref in main origin/main; do
        base=$(git merge-base HEAD "$ref" 2>/dev/null) && break
    done
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
        base=$(git rev-parse -q --verify HEAD~1) || return 0
    fi
    git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h'
}

# The browser test renders converted pages in headless Chromium, and check_pages (Python) holds
# veilmark check to what Chromium reads; both skip where Chromium is not.
install_packages python3 chromium >/dev/null 2>&1 ||
    echo "Chromium could not be installed: the browser tests will skip"

# The generated-site test builds its site with a real generator.
install_packages hugo >/dev/null 2>&1 ||
    echo "hugo could not be installed: the generated-site test will skip"

# The confinement test makes a network namespace of its own with ip.
install_packages iproute2 >/dev/null 2>&1 ||
    echo "iproute2 could not be installed: the confinement test will skip"

# The differential test parses source and converted pages with html5lib; it skips where none is.
install_packages python3-html5lib >/dev/null 2>&1 ||
    echo "python3-html5lib could not be installed: the differential test will skip"

# The clipboard agent's tests need an X display of their own, a second clipboard program and a
# small notification area (trayer); keyboard users' sessions are typed with xdotool. They skip,
# saying so, where these cannot be installed.
install_packages xvfb xclip trayer x11-utils xdotool >/dev/null 2>&1 ||
    echo "Xvfb, xclip, trayer, xwininfo or xdotool could not be installed: some display tests will skip"

# The accessibility walk reads the programs' windows through the AT-SPI bus, in a session bus of
# its own; it skips, saying so, where these cannot be installed.
install_packages dbus-daemon at-spi2-core python3-pyatspi >/dev/null 2>&1 ||
    echo "dbus-daemon, at-spi2-core or python3-pyatspi could not be installed: the accessibility walk will skip"

# A mapped page cut under a FUSE mount (bindfs) is read as the kernel really delivers it there.
install_packages bindfs >/dev/null 2>&1 || echo "bindfs could not be installed: the FUSE test will skip"

status=0
echo "== tests"
ctest --test-dir build --output-on-failure --no-tests=error -j 2 || status=1

# check_pages and generated_site compare with Chromium, which reads no page by the locale: once
# is enough.
echo "== tests with the locale of a Japanese system (ja_JP.UTF-8)"
VEILMARK_TEST_LOCALE=ja_JP.UTF-8 \
    ctest --test-dir build --output-on-failure --no-tests=error -j 2 -E '^(check_pages|generated_site)$' || status=1

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j 2 || status=1

# The fuzz targets, built with clang's libFuzzer, each for a short run from an empty corpus. The
# seed is fixed, so every run tries the same inputs in the same order: a failure here is one the
# change brought, not a new find of a random search (longer runs belong to the README's command).
install_packages clang libclang-rt-14-dev >/dev/null 2>&1 || true
if command -v clang++ >/dev/null; then
    echo "== fuzz targets, 20 s each"
    cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
    cmake --build build-fuzz -j "$(nproc)"
    runs=$(mktemp -d)
    bin=$(realpath build-fuzz)
    for target in engine finder page profile codepage scripts tokenizer elements dataforms; do
        mkdir "$runs/$target"
        if (cd "$runs" && TMPDIR="$runs" "$bin/fuzz_$target" -seed=1 -max_total_time=20 \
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

echo "== Debian package (cpack, dpkg -x, lintian)"
bash scripts/package-test.sh build || status=1

echo "== format (clang-format, .clang-format)"
mapfile -t sources < <(changed_sources)
if ((${#sources[@]})); then
    clang-format --dry-run --Werror "${sources[@]}" || status=1
fi
echo "${#sources[@]} changed C++ files checked"

echo "== $([ $status -eq 0 ] && echo passed || echo FAILED) (tests and checks: $((SECONDS - started)) s)"
exit $status
