#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veilmark with the given arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec build/bin/Veilmark "$@"
