#!/usr/bin/env bash
# Times the real Mailshade and Foldwrap (Qt loaded, offscreen) over 1,000 small pages in 25
# folders, driven without a person: the source on the command line, the destination picker
# answered through VEILMARK_BATCH_FOLDERS. Beside them, 1,000 bare starts of Veilmark on
# nothing and 1,000 runs of Veilmark /E and /FE on the same pages started from the shell.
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
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f files/s (%.2f s)", n / (e - s), e - s }'; }
ratio() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.2f", (n / a) / (n / b) }'; }

t0=$(now); for i in $(seq "$n"); do "$work/programs/Veilmark" /E 2>/dev/null || true; done; t1=$(now)
bare=$(awk -v s="$t0" -v e="$t1" 'BEGIN { print e - s }')
echo "Veilmark started on nothing:    $(rate "$n" "$t0" "$t1")"
for mode in /E /FE; do
    rm -rf "$work/shell"; mkdir -p "$work/shell"
    t0=$(now); for p in "${pages[@]}"; do "$work/programs/Veilmark" "$mode" "$p" "$work/shell/x.htm"; done; t1=$(now)
    echo "Veilmark $mode from the shell:     $(rate "$n" "$t0" "$t1")"
done
for program in Mailshade Foldwrap; do
    rm -rf "$work/out"
    t0=$(now)
    VEILMARK_BATCH_FOLDERS="$work/out" "$work/programs/$program" "$work/src" >/dev/null
    t1=$(now)
    took=$(awk -v s="$t0" -v e="$t1" 'BEGIN { print e - s }')
    echo "$program over $n pages:      $(rate "$n" "$t0" "$t1"), $(ratio "$took" "$bare" "$n")x the bare starts"
done
