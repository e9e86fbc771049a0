#!/bin/sh
# Runs a Windows test executable under Wine with a prefix of its own inside the build tree.
# The prefix lives next to the executable's build directory unless SONAVILLA_WINEPREFIX says otherwise.
exe=$1
shift
if [ -z "$SONAVILLA_WINEPREFIX" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  SONAVILLA_WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX="$SONAVILLA_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  # One start creates the prefix; parallel tests wait for it instead of racing.
  (flock 9; [ -d "$WINEPREFIX/drive_c" ] || "$(dirname "$0")/wine-prefix.sh"; wineserver -w) 9>"$WINEPREFIX.lock"
fi
exec wine "$exe" "$@"
