#!/usr/bin/env bash
# Fails when a C++ source differs from the repository's clang-format style; with --fix, formats them instead.
#   check_format.sh SOURCE_DIR [--fix]
set -euo pipefail
cd "$1"
dirs=()
for dir in core plugin engine auth ui comments platform tests tools; do
	[ -d "$dir" ] && dirs+=("$dir")
done
if [ "${2:-}" = --fix ]; then
	mode=(-i)
else
	mode=(--dry-run -Werror)
fi
find "${dirs[@]}" \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
	xargs -0 -r clang-format "${mode[@]}"
echo "clang-format: all sources formatted"
