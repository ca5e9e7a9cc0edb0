#!/usr/bin/env bash
# Times `veilmark check` on pages of 1, 4 and 16 MiB (and 200 MiB with --big), with peak memory
# (of the largest process): pages dense with addresses written every way tiers 0 and 1 read
# (plain, references, percent codes, spellings, base64), whose report is as large as the page,
# and sparse pages of text with a linked address every 4 KiB, at --tier-max 1; then the dense
# page with a script, through tiers 2 and 3.
# Each figure is the best of three rounds.
# With --memory, the memory of tiers 0 and 1 on large pages instead: a 200 MB page of distinct
# addresses on one line (one every 52 bytes, a quarter of them as references), an 80 MB page of
# 10 million elements, and a 2 GB page like the first with --2g, or where the machine has 16 GB
# of memory and 8 GB of disk free; seconds, and peak memory as a multiple of the page.
# Usage: bench/veilmark_check.sh [build folder] [--big | --memory [--2g]]
#        (after scripts/setup.sh has built it)
set -euo pipefail
build=$(realpath "${1:-build}")
sizes=(${SIZES:-1 4 16})
[[ ${2:-} == --big ]] && sizes+=(200)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# One block: each way of writing an address once, and text between.
block='<p>Write to plain@example.com or <a href="mailto:link%40example.org">us</a>.</p>
<p>ref&#64;example&#46;net, hex&#x40;example.com, spell [at] example [dot] com, word at example dot org</p>
<p data-mail="YjY0QGV4YW1wbGUuY29t" title="attr@example.jp">Lorem ipsum dolor sit amet, consectetur adipiscing elit,
sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud.</p>
<!-- comment@example.com -->
'
make_page() {  # make_page FILE MB [script]
    local file=$1 mb=$2
    {
        printf '<html><body>\n'
        [[ ${3:-} ]] && printf '<p id="m"></p><script>document.getElementById("m").textContent = "js" + "@example.com";</script>\n'
        local one
        one=$(for _ in $(seq 1 64); do printf '%s' "$block"; done)
        for _ in $(seq 1 $(((mb * 1048576 + ${#one} - 1) / ${#one}))); do printf '%s' "$one"; done
        printf '</body></html>\n'
    } > "$file"
}
make_sparse() {  # make_sparse FILE MB
    python3 - "$1" "$2" <<'PY'
import sys
text = '<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n' * 48
with open(sys.argv[1], 'w') as f:
    f.write('<html><body>\n')
    for n in range(int(sys.argv[2]) * 1048576 // (len(text) + 80)):
        f.write(text + '<p>mail <a href="mailto:a%d@example.com">a%d&#64;example.com</a></p>\n' % (n, n))
    f.write('</body></html>\n')
PY
}
measure() {  # measure LABEL ARGS...: best wall time of three, its peak memory
    local label=$1 best="" mem=""
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/veilmark" "$@" > /dev/null || true
        read -r t m < <(tail -n 1 "$work/time")
        if [[ -z $best ]] || (( $(echo "$t < $best" | bc) )); then best=$t mem=$m; fi
    done
    printf '%-40s %8s s %8d MiB\n' "$label" "$best" $((mem / 1024))
}
# make_addresses FILE MB: distinct addresses on one line, one every 52 bytes.
make_addresses() {
    python3 - "$1" "$2" <<'PY'
import sys
group = 4096
with open(sys.argv[1], 'w') as f:
    f.write('<html><body>')
    n = 0
    for _ in range(int(sys.argv[2]) * 1000000 // (52 * 4 * group)):
        f.write(''.join('<p>Mail u%08d@example.com now.</p>. <b>lorem</b> '
                        '<p>v%08d&#64;example.org is ours, ipsum</p> '
                        '<i>w%08d@example.net</i> - <a href=#x>sit amet, consectetur</a> '
                        '<li>Write x%08d@example.jp</li><hr>' % (k, k, k, k)
                        for k in range(n, n + group)))
        n += group
    f.write('</body></html>\n')
PY
}
# make_elements FILE: 10 million elements in 80 MB, sixteen a line, an address every 10,000.
make_elements() {
    python3 - "$1" <<'PY'
import sys
line = '<i>a</i><b>c</b>' * 8 + '\n'
with open(sys.argv[1], 'w') as f:
    for k in range(10000000 // 16 // 625):
        f.write(line * 624 + '<i>e</i><b>f</b>' * 6 + '<i>m%06d@example.com</i>\n' % k)
PY
}
# peak LABEL PAGE: seconds and peak memory of check at tier 1, and the peak as a multiple of the
# page's size.
peak() {
    local label=$1 page=$2 size
    size=$(stat -c %s "$page")
    /usr/bin/time -v -o "$work/time.txt" "$build/bin/veilmark" check --tier-max 1 "$page" \
        > "$work/report.txt" || true
    awk -v label="$label" -v size="$size" -v rows="$(wc -l < "$work/report.txt")" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        /Maximum resident set size/ { kb = $NF }
        END { printf "%-40s %8.2f s  peak %8.1f MB  %5.2fx the page  (%d report lines)\n",
                     label, s, kb / 1024, kb * 1024 / size, rows }' "$work/time.txt"
    tail -n 1 "$work/report.txt"
}
if [[ ${2:-} == --memory ]]; then
    make_addresses "$work/addresses.htm" 200
    peak "200 MB of addresses on one line" "$work/addresses.htm"
    rm "$work/addresses.htm"
    make_elements "$work/elements.htm"
    peak "80 MB of 10 million elements" "$work/elements.htm"
    rm "$work/elements.htm"
    free_mb=$(awk '/MemAvailable/ { print int($2 / 1024) }' /proc/meminfo)
    disk_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
    if [[ ${3:-} == --2g ]] || ((free_mb >= 16384 && disk_mb >= 8192)); then
        make_addresses "$work/addresses.htm" 2000
        peak "2 GB of addresses on one line" "$work/addresses.htm"
    fi
    exit 0
fi

for mb in "${sizes[@]}"; do
    make_page "$work/p$mb.htm" "$mb"
    make_page "$work/s$mb.htm" "$mb" script
    make_sparse "$work/t$mb.htm" "$mb"
    bytes=$(stat -c %s "$work/p$mb.htm")
    measure "${mb} MiB dense ($bytes bytes), tiers 0-1" check --tier-max 1 "$work/p$mb.htm"
    measure "${mb} MiB sparse, tiers 0-1" check --tier-max 1 "$work/t$mb.htm"
    measure "${mb} MiB with a script, tiers 0-2" check --tier-max 2 "$work/s$mb.htm"
    if command -v chromium > /dev/null; then
        measure "${mb} MiB with a script, tiers 0-3" check --tier-max 3 "$work/s$mb.htm"
    fi
done
