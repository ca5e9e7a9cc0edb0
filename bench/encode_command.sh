#!/usr/bin/env bash
# Times `veilmark encode` on large texts, from a file and from standard input, and shows its peak
# memory as a multiple of the text: the text and its output go through in parts, so the peak
# should stay near the text's own size whatever the form.
# Usage: bench/encode_command.sh [build folder] [MB of the texts, default 200]
set -euo pipefail
build=$(realpath "${1:-build}")
mb=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$build/bin/veilmark" "$build/bin/libveilmark_runtime.so" "$work/bin/"  # this run's settings
python3 - "$work" "$mb" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
line = 'Write to user@example.jp or see https://www.example.com/a?b=c ― こんにちは、世界。'
count = mb * 1024 * 1024 // (len(line.encode()) + 2)
for name, end in (('lf', '\n'), ('crlf', '\r\n'), ('line', ' ')):
    with open(f'{work}/{name}.txt', 'w', encoding='utf-8', newline='') as f:
        for _ in range(count // 1024):
            f.write((line + end) * 1024)
PY
# run LABEL ARGS...: seconds, peak memory and its ratio to the text.
run() {
    local label=$1 size
    shift
    size=$(stat -c %s "$work/lf.txt")
    LANG=C.UTF-8 HOME="$work" /usr/bin/time -v -o "$work/time.txt" "$work/bin/veilmark" "$@" \
        >/dev/null
    awk -v label="$label" -v size="$size" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        /Maximum resident set size/ { kb = $NF }
        END { printf "%-36s %8.2f s  peak %7.1f MB  %5.2fx the text\n",
                     label, s, kb / 1024, kb * 1024 / size }' "$work/time.txt"
}
for shape in lf crlf line; do
    for type in 0 2 4; do
        run "$shape, type $type, file" encode --type "$type" --seed 1 "$work/$shape.txt" -o "$work/out.htm"
    done
    run "$shape, type 2, standard input" encode --type 2 --seed 1 <"$work/$shape.txt"
done
