#!/bin/sh
# require-cpu-flags.sh FLAG... -- COMMAND [ARG...]
# Runs COMMAND where this processor, as Linux reports it in /proc/cpuinfo,
# has every FLAG (for example avx512f); elsewhere exits with status 77
# without running it, which CTest is told to report as a skipped test.  A
# build for instructions the processor lacks would stop on the first of them.
#
# GARCH_PRETEND_MISSING_CPU_FLAGS (flags separated by spaces or commas)
# names flags to treat as missing whatever the processor has, so that any
# machine can show that a suite runs nothing without its gate
# (tools/check-gated-suite.sh).
set -eu
usage="usage: $0 FLAG... -- COMMAND [ARG...]  (status 77 without COMMAND run where a FLAG is missing)"
if [ "${1-}" = --help ]; then
  echo "$usage"
  exit 0
fi
given="$*"
missing=""
flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
pretended=$(printf '%s' "${GARCH_PRETEND_MISSING_CPU_FLAGS-}" | tr ',' ' ')
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case " ${flags#*:} " in
    *" $1 "*)
      case " $pretended " in
        *" $1 "*) missing="$missing $1 (pretended)" ;;
      esac ;;
    *) missing="$missing $1" ;;
  esac
  shift
done
[ $# -gt 1 ] || { echo "require-cpu-flags.sh: bad arguments '$given' (see --help)" >&2; exit 2; }
shift
if [ -n "$missing" ]; then
  echo "skipped: this processor lacks$missing" >&2
  exit 77
fi
exec "$@"
