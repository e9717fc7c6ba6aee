#!/usr/bin/env bash
# Formats the C++ sources with clang-format (.clang-format); with --check,
# changes nothing and fails, naming each file, when one is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "C++ sources are not formatted: run tools/format.sh" >&2
    exit 1
  fi
else
  clang-format -i "${sources[@]}"
fi
