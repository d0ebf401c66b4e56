#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program under Wine in
# the Wine prefix PREFIX, quietly.  The first start creates the prefix, which
# takes several seconds; a lock makes concurrent starts wait for the one that
# creates it, so that happens once per prefix.
#
# The Wine server, and the Windows system processes the first program of a
# server starts, are started here too, apart from the program's standard
# streams: had the program started them they would inherit its output and
# keep it open for as long as the server lives, and CTest waits for that.
# The server stays ten seconds after its last program, so that the next one
# finds it running.  The lock is not passed on to those processes (--close),
# which would otherwise hold it for as long as they live.
set -eu
# Wine takes only an absolute prefix.
prefix=$(realpath -m "$1")
shift
# A 32-bit prefix for 32-bit programs; no .NET or HTML engine is wanted (their
# installers would otherwise be offered on creation).
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
flock --close "$prefix.lock" sh -c '
  if [ ! -e "$WINEPREFIX/.created" ]; then
    rm -rf "$WINEPREFIX"
    if wineboot --init >"$WINEPREFIX.log" 2>&1 && wineserver --wait; then
      touch "$WINEPREFIX/.created"
    else
      echo "wine-run.sh: creating the Wine prefix $WINEPREFIX failed:" >&2
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi
  fi
  # Status 2: a server is already running, with its system processes.
  if wineserver -p10 </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1
  elif [ $? -ne 2 ]; then
    echo "wine-run.sh: the Wine server does not start" >&2
    exit 1
  fi' </dev/null >/dev/null
exec wine "$@"
