#!/bin/sh
# require-cpu-flags.sh FLAG... -- COMMAND [ARG...]
# Runs COMMAND where this processor, as Linux reports it in /proc/cpuinfo,
# has every FLAG (for example avx512f); elsewhere exits with status 77
# without running it, which CTest is told to report as a skipped test.  A
# build for instructions the processor lacks would stop on the first of them.
set -eu
missing=""
flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case " ${flags#*:} " in
    *" $1 "*) ;;
    *) missing="$missing $1" ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: $0 FLAG... -- COMMAND [ARG...]" >&2; exit 2; }
shift
if [ -n "$missing" ]; then
  echo "skipped: this processor lacks$missing" >&2
  exit 77
fi
exec "$@"
