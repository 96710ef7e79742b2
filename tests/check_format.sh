#!/usr/bin/env bash
# Fails when a C++ source differs from the repository's clang-format style.
set -euo pipefail
cd "$1"
dirs=()
for dir in core plugin engine auth ui comments platform tests tools; do
	[ -d "$dir" ] && dirs+=("$dir")
done
find "${dirs[@]}" \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
	xargs -0 -r clang-format --dry-run -Werror
echo "clang-format: all sources formatted"
