#!/usr/bin/env bash
# Sets up, builds and runs every test: the format check of the C++ sources,
# the page's lint and unit tests, the C++ suites,
# then the end-to-end tests, which drive build/tarnelo-desktop on a display
# of their own (Xvfb) through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --e2e
tools/format.sh --check
tools/build.sh
if [ -f desktop-client/package.json ]; then
  (cd desktop-client && npm run lint --silent && TARNELO_COMMAND_DESCRIPTION="$PWD/../build/command-description.json" npm test --silent)
fi
ctest --test-dir build --output-on-failure -j "$(nproc)"
(cd tests/e2e && TARNELO_BUILD_DIR="$PWD/../../build" npm test --silent)
echo "End-to-end screenshots: build/e2e-artifacts/"
