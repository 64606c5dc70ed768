#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what the checked-in
# .clang-format makes of it, and names the files. `--fix` rewrites them.
#
# Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [[ "${1:-}" == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
mapfile -t differing < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if ((${#differing[@]})); then
  echo "format: ${#differing[@]} files differ from .clang-format (scripts/check-format.sh --fix rewrites them):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "format: every file follows .clang-format"
