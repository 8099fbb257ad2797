#!/usr/bin/env bash
# Fails when a C++ source or header that git tracks differs from what
# clang-format makes of it with the repository's .clang-format, and lists
# those files. Usage: scripts/check-format.sh [--fix]   (--fix rewrites them)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
differ=()
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    differ+=("$f")
  fi
done

if ((${#differ[@]} == 0)); then
  echo "check-format: ${#files[@]} files as .clang-format writes them"
  exit 0
fi
if ((fix)); then
  clang-format --style=file -i "${differ[@]}"
  echo "check-format: formatted ${#differ[@]} files"
  exit 0
fi
echo "check-format: ${#differ[@]} files differ from .clang-format (scripts/check-format.sh --fix):" >&2
printf '  %s\n' "${differ[@]}" >&2
exit 1
