#!/usr/bin/env bash
# Times `veilmark tree` over 2,000 small pages in 50 folders, with --jobs 1 and --jobs 2, in
# both modes, against the real Mailshade's walk over the same tree (one Veilmark /E process per
# page, Qt loaded offscreen, the destination answered through VEILMARK_BATCH_FOLDERS).
# Each figure is the best of three rounds, as other work on the machine only slows a round.
# Usage: bench/veilmark_tree.sh [build folder]   (after scripts/setup.sh has built it)
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/programs" "$work/src"
for p in Veilmark Mailshade veilmark libveilmark_runtime.so; do cp "$build/bin/$p" "$work/programs/"; done
printf '[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=0\r\nLanguage=1\r\n' > "$work/programs/Veilmark.ini"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

for d in $(seq 1 50); do
    mkdir -p "$work/src/folder$d"
    for i in $(seq 1 40); do
        printf '<html><body><p>Page %d: write to <a href="mailto:p%d@example.jp">p%d@example.jp</a>.</p></body></html>\r\n' \
            "$i" "$i" "$i" > "$work/src/folder$d/p$i.htm"
    done
done
n=2000

now() { date +%s.%N; }
# best_of COMMAND...: the shortest of three timed rounds, in seconds; each round a fresh output.
best_of() {
    local best=""
    for round in 1 2 3; do
        rm -rf "$work/out"
        local t0 t1
        t0=$(now); "$@" >/dev/null; t1=$(now)
        best=$(awk -v b="$best" -v s="$t0" -v e="$t1" 'BEGIN { d = e - s; print (b == "" || d < b) ? d : b }')
    done
    echo "$best"
}
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f pages/s (%.2f s)", n / t, t }'; }

for mode in protect page; do
    for jobs in 1 2; do
        t=$(best_of "$work/programs/veilmark" tree --mode $mode --jobs $jobs "$work/src" "$work/out")
        echo "veilmark tree --mode $mode --jobs $jobs: $(rate $n "$t")"
    done
done
mailshade() { VEILMARK_BATCH_FOLDERS="$work/out" "$work/programs/Mailshade" "$work/src"; }
t=$(best_of mailshade)
echo "Mailshade (one Veilmark /E per page): $(rate $n "$t")"
