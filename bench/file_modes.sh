#!/usr/bin/env bash
# Times the real Veilmark executable in its file modes against the machine's baselines:
#   /FE of a 10 MB page (MB/s), beside cat of the same page;
#   /E over 2,000 small pages, one process per file (files/s), beside cat and a program that
#   only starts and ends.
# Usage: bench/file_modes.sh [build folder]   (after scripts/setup.sh has built it)
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Veilmark" "$work/"  # its own folder, so the settings file is this run's
printf '[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=0\r\n' > "$work/Veilmark.ini"

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f", n / (e - s) }'; }

# A 10 MB page of ordinary markup with addresses, links and Japanese text.
python3 - "$work/big.htm" <<'PY'
import sys
block = ('<div class="entry"><p>Write to <a href="mailto:user@example.jp">user@example.jp</a> or '
         'visit <a href="https://www.example.com/a/b?c=d#top">our site</a>. '
         'こんにちは、世界。 Price &lt; 5 &copy; 2026</p></div>\r\n')
data = block * (10 * 1024 * 1024 // len(block.encode()))
open(sys.argv[1], 'w', encoding='utf-8', newline='').write(data)
PY
size=$(stat -c %s "$work/big.htm")
mb=$(awk -v s="$size" 'BEGIN { print s / 1048576 }')

t0=$(now); cat "$work/big.htm" > "$work/cat.htm"; t1=$(now)
echo "cat of the 10 MB page:        $(rate "$mb" "$t0" "$t1") MB/s"
t0=$(now); LANG=C.UTF-8 "$work/Veilmark" /FE "$work/big.htm" "$work/big-out.htm"; t1=$(now)
echo "Veilmark /FE of the 10 MB page: $(rate "$mb" "$t0" "$t1") MB/s"

mkdir -p "$work/pages"
for i in $(seq 1 2000); do
    printf '<html><body><p>Page %d: write to <a href="mailto:p%d@example.jp">p%d@example.jp</a>.</p></body></html>\r\n' \
        "$i" "$i" "$i" > "$work/pages/p$i.htm"
done
n=2000
t0=$(now); for f in "$work"/pages/*.htm; do "$build/bin/bare_start"; done; t1=$(now)
echo "bare start-and-end program:   $(rate $n "$t0" "$t1") runs/s"
t0=$(now); for f in "$work"/pages/*.htm; do cat "$f" > "$f.cat"; done; t1=$(now)
echo "cat, one process per file:   $(rate $n "$t0" "$t1") files/s"
t0=$(now); for f in "$work"/pages/*.htm; do LANG=C.UTF-8 "$work/Veilmark" /E "$f" "$f.out"; done; t1=$(now)
echo "Veilmark /E, one per file:    $(rate $n "$t0" "$t1") files/s"

# One page holding 5,000 different addresses: the cost must grow with the page, not with
# addresses times page.
python3 - "$work/many.htm" <<'PY'
import sys
rows = ''.join(f'<tr><td><a href="mailto:user{i}@example.jp">user{i}@example.jp</a></td></tr>\r\n' for i in range(5000))
open(sys.argv[1], 'w', newline='').write('<table>\r\n' + rows + '</table>\r\n')
PY
t0=$(now); LANG=C.UTF-8 "$work/Veilmark" /E "$work/many.htm" "$work/many-out.htm"; t1=$(now)
echo "Veilmark /E, 5,000 addresses: $(awk -v s="$t0" -v e="$t1" 'BEGIN { printf "%.2f s", e - s }')"
