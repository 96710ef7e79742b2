#!/usr/bin/env bash
# Runs one libFuzzer target for a short while: 60 s when CI is set, 10 s otherwise. The corpus lives in the
# build tree and grows from run to run, starting from the seeds kept in seeds/<Name>; any finding (crash,
# sanitizer report, leak, broken guarantee, an input slower than 10 s) fails the test and its input is kept
# in the artifacts folder, printed by libFuzzer.
#   run_fuzzer.sh FUZZER_BINARY NAME WORK_FOLDER
set -euo pipefail
fuzzer=$1
name=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

seconds=10
[ -n "${CI:-}" ] && seconds=60
corpus=$work/corpus/$name
artifacts=$work/artifacts/$name
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus")
[ -d "$here/seeds/$name" ] && inputs+=("$here/seeds/$name")

exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -dict="$here/settings.dict" \
	-artifact_prefix="$artifacts/" "${inputs[@]}"
