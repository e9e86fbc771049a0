#!/usr/bin/env bash
# Renders the committed diagram sources into the PNGs the docs show (needs Debian's graphviz).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v dot >/dev/null || { echo "render.sh: apt-get install graphviz" >&2; exit 1; }
dot -Tpng -Gdpi=110 "$here/architecture.dot" -o "$here/../architecture.png"
