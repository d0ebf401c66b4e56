#!/usr/bin/env bash
# Shows that a gated build's suite (the AVX-512 build's, by default) runs
# nothing on a processor without the build's instructions, on any machine:
# it runs the built suite with every flag of the build's gate pretended
# missing, and fails unless CTest reports every test skipped.  A test that
# ran was registered outside the gate, and would die on such a processor.
#
# Usage: tools/check-gated-suite.sh [BUILD_DIR] | --help   (default build/avx512,
#   which must be built: tools/test-targets.sh avx512)
set -euo pipefail

usage="usage: tools/check-gated-suite.sh [BUILD_DIR] | --help  (a gated build's directory, default build/avx512; status 1: a test was not skipped)"
if [[ ${1-} == --help ]]; then
  echo "$usage"
  exit 0
fi
if (($# > 1)) || [[ ${1-} == -* ]]; then
  echo "check-gated-suite.sh: bad arguments '$*' (see --help)" >&2
  exit 2
fi
[[ ${GARCH_ARGUMENTS_ONLY-} == 1 ]] && exit 0
build=$(realpath -m "${1:-$(dirname "$0")/../build/avx512}")
cache=$build/CMakeCache.txt
[[ -f $cache ]] || { echo "check-gated-suite.sh: $cache: no such file (build it first)" >&2; exit 1; }

# The gate is "require-cpu-flags.sh;FLAG;...;--": pretend each FLAG missing.
gate=$(sed -n 's/^GARCH_TEST_GATE:STRING=//p' "$cache")
[[ -n $gate ]] || { echo "check-gated-suite.sh: $build: the build has no test gate" >&2; exit 1; }
IFS=';' read -ra gate_words <<<"$gate"
flags=("${gate_words[@]:1:${#gate_words[@]}-2}")

report=$build/gated-suite.xml
GARCH_PRETEND_MISSING_CPU_FLAGS="${flags[*]}" ctest --test-dir "$build" --output-junit "$report" \
  >/dev/null || true
tests=$(sed -n 's/^[[:space:]]*tests="\([0-9]*\)"/\1/p' "$report")
skipped=$(sed -n 's/^[[:space:]]*skipped="\([0-9]*\)"/\1/p' "$report")
if [[ -z $tests || $tests == 0 || $tests != "$skipped" ]]; then
  echo "check-gated-suite.sh: $build: with ${flags[*]} pretended missing, $skipped of ${tests:-0} tests were skipped; these ran:" >&2
  grep -o '<testcase name="[^"]*"[^>]*status="\(run\|fail\)"' "$report" | sed 's/<testcase name="\([^"]*\)".*/  \1/' >&2
  exit 1
fi
echo "check-gated-suite.sh: all $tests tests of $build skipped with ${flags[*]} pretended missing"
