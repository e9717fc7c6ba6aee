#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
if [ -x build/tarnelo-desktop ]; then
  exec build/tarnelo-desktop
fi
echo "Built: build/tarnelo-call (the command driver). The desktop window is not built yet."
