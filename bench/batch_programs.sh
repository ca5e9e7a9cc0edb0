#!/usr/bin/env bash
# Times the real Mailshade and Foldwrap (Qt loaded, offscreen) over 1,000 small pages in 25
# folders, driven without a person: the source on the command line, the destination picker
# answered through VEILMARK_BATCH_FOLDERS. Beside them, 1,000 bare starts of Veilmark on
# nothing and 1,000 runs of Veilmark /E and /FE on the same pages started from the shell.
# Each figure is the best of three rounds, as other work on the machine only slows a round.
# Usage: bench/batch_programs.sh [build folder]   (after scripts/setup.sh has built it)
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/programs" "$work/src"
for p in Veilmark Foldwrap Mailshade; do cp "$build/bin/$p" "$work/programs/"; done
printf '[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=0\r\nLanguage=1\r\n' > "$work/programs/Veilmark.ini"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

pages=()
for d in $(seq 1 25); do
    mkdir -p "$work/src/folder$d"
    for i in $(seq 1 40); do
        printf '<html><body><p>Page %d: write to <a href="mailto:p%d@example.jp">p%d@example.jp</a>.</p></body></html>\r\n' \
            "$i" "$i" "$i" > "$work/src/folder$d/p$i.htm"
        pages+=("$work/src/folder$d/p$i.htm")
    done
done
n=${#pages[@]}

now() { date +%s.%N; }
# best_of COMMAND...: the shortest of three timed rounds, in seconds.
best_of() {
    local best=""
    for round in 1 2 3; do
        local t0 t1
        t0=$(now); "$@"; t1=$(now)
        best=$(awk -v b="$best" -v s="$t0" -v e="$t1" 'BEGIN { d = e - s; print (b == "" || d < b) ? d : b }')
    done
    echo "$best"
}
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f files/s (%.2f s)", n / t, t }'; }

bare_starts() { for i in $(seq "$n"); do "$work/programs/Veilmark" /E 2>/dev/null || true; done; }
from_shell() {
    rm -rf "$work/shell"; mkdir -p "$work/shell"
    for p in "${pages[@]}"; do "$work/programs/Veilmark" "$1" "$p" "$work/shell/x.htm"; done
}
batch() {
    rm -rf "$work/out"
    VEILMARK_BATCH_FOLDERS="$work/out" "$work/programs/$1" "$work/src" >/dev/null 2>&1
}

bare=$(best_of bare_starts)
echo "Veilmark started on nothing:  $(rate "$n" "$bare")"
for mode in /E /FE; do
    echo "Veilmark $mode from the shell:   $(rate "$n" "$(best_of from_shell "$mode")")"
done
for program in Mailshade Foldwrap; do
    took=$(best_of batch "$program")
    echo "$program over $n pages:    $(rate "$n" "$took"), $(awk -v a="$took" -v b="$bare" 'BEGIN { printf "%.2f", b / a }')x the bare starts"
done
