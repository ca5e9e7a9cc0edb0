#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary root (dpkg -x),
# runs `veilmark --version` and a `veilmark page` conversion from there, and has lintian check
# the package: any error fails.
# Usage: scripts/package-test.sh [build folder]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/veilmark_*.deb)
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KB)"
dpkg-deb -f "$deb" Depends
[[ $(dpkg-deb -f "$deb" Suggests) == *chromium* ]]
if dpkg-deb -f "$deb" Description | grep -q '^ ;'; then
    echo "the description has lines that start with ';'" >&2
    exit 1
fi
if dpkg-deb --ctrl-tarfile "$deb" | tar -xO --wildcards './post*' 2>/dev/null | grep -q ldconfig; then
    echo "a maintainer script calls ldconfig for the private libraries" >&2
    exit 1
fi

dpkg -x "$deb" "$work/root"
version=$("$work/root/usr/bin/veilmark" --version)
echo "$version"
[[ $version == "veilmark $(dpkg-deb -f "$deb" Version)" ]]
printf '<p>Write to <a href="mailto:info@example.jp">info@example.jp</a>.</p>\r\n' > "$work/in.htm"
"$work/root/usr/bin/veilmark" page "$work/in.htm" -o "$work/out.htm"
if grep -q 'info@example.jp' "$work/out.htm"; then
    echo "the unpacked veilmark page left the address plain" >&2
    exit 1
fi
echo "veilmark page from the unpacked package: converted"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "lintian: no error"
