#!/usr/bin/env bash
# Times the real Veilmark executable on the page shapes that once made /E and /FE slow or
# large, so their time can be seen to grow with the page and their peak memory to stay small:
#   /E of one long run of mail characters around an "@" (1 KB to 1 MB);
#   /E of 2,000 to 100,000 addresses, one per line;
#   /E and /FE of 200 MB pages with LF and with CR LF line ends, and of one long line:
#   seconds and peak memory (/usr/bin/time -v), and the peak as a multiple of the page.
# Usage: bench/worst_cases.sh [build folder] [MB of the large pages, default 200]
set -euo pipefail
build=$(realpath "${1:-build}")
large_mb=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Veilmark" "$work/"  # its own folder, so the settings file is this run's
printf '[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=1\r\n' > "$work/Veilmark.ini"

# run MODE SOURCE LABEL: one line with the seconds, the peak memory and its ratio to the page.
run() {
    local mode=$1 src=$2 label=$3 size
    size=$(stat -c %s "$src")
    LANG=C.UTF-8 /usr/bin/time -v -o "$work/time.txt" "$work/Veilmark" "$mode" "$src" "$work/out.htm"
    awk -v label="$label" -v mode="$mode" -v size="$size" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        /Maximum resident set size/ { kb = $NF }
        END { printf "%-4s %-40s %8.2f s  peak %7.1f MB  %5.2fx the page\n",
                     mode, label, s, kb / 1024, kb * 1024 / size }' "$work/time.txt"
}

echo "== one run of mail characters around an \"@\""
for kb in 1 2 8 64 1024; do
    python3 -c "import sys; n = $kb * 512; open(sys.argv[1], 'w').write('a' * n + '@' + 'b' * n + '\n')" "$work/run.txt"
    run /E "$work/run.txt" "$kb KB"
done

echo "== addresses one per line"
for n in 2000 8000 16000 100000; do
    python3 -c "import sys; open(sys.argv[1], 'w').write(''.join(f'user{i}@example{i % 97}.jp\n' for i in range($n)))" "$work/list.txt"
    run /E "$work/list.txt" "$n addresses"
done

echo "== $large_mb MB pages"
python3 - "$work" "$large_mb" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
# No references in it: each one used to end a piece of the coding, which hid the fault.
block = ('<div class="entry"><p title="a>b">Write to <a href="mailto:user@example.jp">user@example.jp</a> '
         'or visit <a href="https://www.example.com/a/b?c=d#top">our site</a>. '
         'こんにちは、世界。 Price 5 € 2026</p></div>')
count = mb * 1024 * 1024 // (len(block.encode()) + 2)
for name, end in (('lf', '\n'), ('crlf', '\r\n'), ('line', '')):
    with open(f'{work}/{name}.htm', 'w', encoding='utf-8', newline='') as f:
        for _ in range(count // 1024):
            f.write((block + end) * 1024)
PY
for shape in lf crlf line; do
    label="$large_mb MB page, $shape"
    [ $shape = line ] && label="$large_mb MB page, one line"
    run /FE "$work/$shape.htm" "$label"
    run /E "$work/$shape.htm" "$label"
done
