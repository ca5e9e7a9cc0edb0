#!/bin/sh
# Runs one test process (or the listing of a test program's cases) in a fresh private home,
# with no display and the locale pinned, so that test cases running side by side share nothing.
# Usage: isolated-run.sh BIN_FOLDER HOMES_FOLDER PROGRAM [ARGUMENTS...]
# VEILMARK_TEST_LOCALE replaces the pinned C.UTF-8, to run the suite as a Japanese system would.
bin=$1
homes=$2
shift 2
mkdir -p "$homes" && home=$(mktemp -d "$homes/home.XXXXXX") || exit 1
# Tests that take a step as another user need to reach their files, as in a real home and /tmp.
chmod 755 "$home" && mkdir -m 700 "$home/run" && mkdir -m 1777 "$home/tmp" || exit 1
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
export QT_QPA_PLATFORM=offscreen VEILMARK_BIN="$bin"
export LC_ALL="${VEILMARK_TEST_LOCALE:-C.UTF-8}"
unset LANGUAGE DISPLAY WAYLAND_DISPLAY
"$@"
status=$?
rm -rf "$home"
exit $status
