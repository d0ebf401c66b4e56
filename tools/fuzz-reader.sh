#!/usr/bin/env bash
# Builds the reader's libFuzzer target (clang++, ASan and UBSan) in build/fuzz
# and runs it for a bounded time, failing on any finding.
#
# Usage: tools/fuzz-reader.sh [SECONDS]    (default 60)
#
# The committed inputs (fuzz/corpus, and fuzz/regressions once a finding has
# been kept) are read but never written: new inputs go to build/fuzz/corpus,
# findings to build/fuzz/findings/.  A finding becomes a regression input by
# copying it into fuzz/regressions/, which the test suite replays.
#
# With GARCH_ARGUMENTS_ONLY=1 in the environment it stops, with status 0,
# once its arguments are checked: the arguments' test runs it so, and an
# argument let through by mistake then cannot start a build and a fuzzing
# run.
set -euo pipefail

usage="usage: tools/fuzz-reader.sh [SECONDS] | --help  (SECONDS: a whole number from 1 to 86400, default 60)"
if [[ ${1-} == --help ]]; then
  echo "$usage"
  exit 0
fi
if (($# > 1)) || [[ -n ${1-} && ! ( $1 =~ ^[1-9][0-9]{0,4}$ && $1 -le 86400 ) ]]; then
  echo "fuzz-reader.sh: bad arguments '$*' ($usage)" >&2
  exit 2
fi
[[ ${GARCH_ARGUMENTS_ONLY-} == 1 ]] && exit 0
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

echo "fuzz-reader: building the fuzzer in build/fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
echo "fuzz-reader: fuzzing for $seconds s (log: build/fuzz/last-run.log)"

work=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
inputs=(fuzz/corpus)
[ -d fuzz/regressions ] && inputs+=(fuzz/regressions)

log=build/fuzz/last-run.log
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build/fuzz/fuzz/series_reader_fuzzer \
    -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -dict=fuzz/reader.dict -artifact_prefix="$findings/" \
    "$work" "${inputs[@]}" >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log"
  echo "fuzz-reader: FINDING (status $status) after ${runs:-?} executions; input in $findings/" >&2
  exit 1
fi
echo "fuzz-reader: ${runs:-?} executions in ${seconds} s, no finding (log: $log)"
