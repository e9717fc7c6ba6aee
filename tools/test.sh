#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
if [ -f desktop-client/package.json ]; then
  (cd desktop-client && npm test --silent)
fi
ctest --test-dir build --output-on-failure -j "$(nproc)"
