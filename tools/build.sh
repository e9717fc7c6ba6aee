#!/usr/bin/env bash
# Builds the program into build/: CMake builds the page (npm run build in
# desktop-client, whenever its sources change), stores it in the asset table
# and builds build/tarnelo-desktop with everything else.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$(nproc)"
