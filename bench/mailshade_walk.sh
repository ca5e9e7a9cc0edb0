#!/usr/bin/env bash
# Times Mailshade's walk over 2,000 small pages in 50 folders (one real Veilmark per page)
# beside 2,000 bare starts of Veilmark and of a program that only starts and ends.
# Usage: bench/mailshade_walk.sh [build folder]   (after scripts/setup.sh has built it)
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/programs" "$work/src" "$work/out"
cp "$build/bin/Veilmark" "$work/programs/"
printf '[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=0\r\n' > "$work/programs/Veilmark.ini"

for d in $(seq 1 50); do
    mkdir -p "$work/src/folder$d"
    for i in $(seq 1 40); do
        printf '<html><body><p>Page %d: write to <a href="mailto:p%d@example.jp">p%d@example.jp</a>.</p></body></html>\r\n' \
            "$i" "$i" "$i" > "$work/src/folder$d/p$i.htm"
    done
done

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f runs/s (%.2f s)", n / (e - s), e - s }'; }

t0=$(now); for i in $(seq 2000); do "$build/bin/bare_start"; done; t1=$(now)
echo "bare start-and-end program:   $(rate 2000 "$t0" "$t1")"
t0=$(now); for i in $(seq 2000); do LANG=C.UTF-8 "$work/programs/Veilmark" /E 2>/dev/null || true; done; t1=$(now)
echo "Veilmark started on nothing:  $(rate 2000 "$t0" "$t1")"
LANG=C.UTF-8 "$build/bin/batch_walk_bench" "$work/programs/" "$work/src" "$work/out" 2000
