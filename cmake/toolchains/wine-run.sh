#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program under Wine in
# the Wine prefix PREFIX, quietly.  The first start creates the prefix, which
# takes several seconds; a lock makes concurrent first starts wait for the one
# that creates it, so that happens once per prefix.
set -eu
prefix=$1
shift
# A 32-bit prefix for 32-bit programs; no .NET or HTML engine is wanted (their
# installers would otherwise be offered on creation).
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$prefix/.created" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c '
    [ -e "$WINEPREFIX/.created" ] && exit 0
    rm -rf "$WINEPREFIX"
    if wineboot --init >"$WINEPREFIX.log" 2>&1 && wineserver --wait; then
      touch "$WINEPREFIX/.created"
    else
      echo "wine-run.sh: creating the Wine prefix $WINEPREFIX failed:" >&2
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi'
fi
exec wine "$@"
