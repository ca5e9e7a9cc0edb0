#!/bin/sh
# Runs one test process (or the listing of a test program's cases) in a fresh private home,
# with no display and the locale pinned, so that test cases running side by side share nothing.
# Usage: isolated-run.sh [--display] BIN_FOLDER PROGRAM [ARGUMENTS...]
# VEILMARK_TEST_LOCALE replaces the pinned C.UTF-8, to run the suite as a Japanese system would.
# --display: the process gets an X display of its own (Xvfb) and Qt's xcb platform, for tests
# of the clipboard, the tray and window placement; without Xvfb it runs with no display (those
# tests then skip, saying so). Listing the test cases needs no display.
display=0
if [ "$1" = --display ]; then
    display=1
    shift
fi
bin=$1
shift
# The home lies under /tmp, not in the build folder: its path is then plain ASCII without blanks
# (a test that pins a Japanese code page reads its files by that path) and every user reaches
# it, wherever the clone lies.
home=$(mktemp -d "/tmp/vmtest-home.XXXXXX") || exit 1
# Tests that take a step as another user need to reach their files, as in a real home and /tmp.
chmod 755 "$home" && mkdir -m 700 "$home/run" && mkdir -m 1777 "$home/tmp" || exit 1
trap 'rm -rf "$home"; exit 143' TERM INT HUP
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
export QT_QPA_PLATFORM=offscreen VEILMARK_BIN="$bin"
export LC_ALL="${VEILMARK_TEST_LOCALE:-C.UTF-8}" LANG="${VEILMARK_TEST_LOCALE:-C.UTF-8}"
unset LANGUAGE DISPLAY WAYLAND_DISPLAY XAUTHORITY
# No session bus, and none started on the case's display: what the machine has installed
# (dbus-x11's autolaunch, an accessibility bus) must not reach the cases or leave files behind.
export DBUS_SESSION_BUS_ADDRESS=disabled: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
xvfb=""
case " $* " in *" --gtest_list_tests "*) display=0 ;; esac
if [ $display = 1 ] && command -v Xvfb >/dev/null 2>&1; then
    # Xvfb picks a free display itself and writes its number: no race between parallel tests.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" \
        >"$home/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$home"; exit 143' TERM INT HUP
    tries=0
    while [ ! -s "$home/display" ] && kill -0 $xvfb 2>/dev/null && [ $tries -lt 400 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    if [ -s "$home/display" ]; then
        export DISPLAY=":$(cat "$home/display")" QT_QPA_PLATFORM=xcb
        # A copy in the home: sanitizer options cannot name a path that holds a blank.
        cp "$(dirname "$0")/lsan-display.supp" "$home/lsan.supp"
        export LSAN_OPTIONS="suppressions=$home/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    else
        echo "isolated-run.sh: Xvfb did not start:" >&2
        cat "$home/xvfb.log" >&2
    fi
fi
"$@"
status=$?
if [ -n "$xvfb" ]; then
    kill $xvfb 2>/dev/null
    wait $xvfb 2>/dev/null
fi
rm -rf "$home"
exit $status
