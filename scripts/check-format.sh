#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what the project's
# .clang-format makes of it, and names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp')
# One run over every file is quick; only when it finds something is each file
# asked again, to name it.
if clang-format --dry-run --Werror "${files[@]}" >/dev/null 2>&1; then exit 0; fi
unformatted=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then unformatted+=("$file"); fi
done
echo "Not formatted with .clang-format (run clang-format -i on them):" >&2
printf '  %s\n' "${unformatted[@]}" >&2
exit 1
