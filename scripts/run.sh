#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veilmark with the given arguments. Without a
# desktop session it converts the sample page instead and says where the results are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    out=$(mktemp -d)
    cp examples/sample.htm "$out/"
    build/bin/Veilmark /E "$out/sample.htm" "$out/sample-protected.htm"
    build/bin/Veilmark /FE "$out/sample.htm" "$out/sample-encoded.htm"
    echo "No desktop session: the windows need one. Converted the sample page instead:"
    echo "  addresses protected (/E): $out/sample-protected.htm"
    echo "  whole page encoded (/FE): $out/sample-encoded.htm"
    exit 0
fi
exec build/bin/Veilmark "$@"
