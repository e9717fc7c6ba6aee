#!/usr/bin/env bash
# Builds the page (when present) and the program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f desktop-client/package.json ]; then
  (cd desktop-client && npm run build --silent)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$(nproc)"
