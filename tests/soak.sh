#!/usr/bin/env bash
# A long validation run (not part of CI): random host sequences against the native plug-in for
# ten minutes by default, each minute with a new seed, under the address and undefined-behaviour
# sanitizers when that build exists.
#   tests/soak.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
total=${1:-600}
build=$root/build/native-asan
[ -x "$build/orvhost" ] || build=$root/build/native
[ -x "$build/orvhost" ] || { echo "soak: build first (./sonavilla.sh build)" >&2; exit 1; }
seed=$(date +%s)
elapsed=0
while [ "$elapsed" -lt "$total" ]; do
  chunk=$(( total - elapsed < 60 ? total - elapsed : 60 ))
  "$build/orvhost" validate "$build/libsonavilla.so" --seconds "$chunk" --seed "$seed"
  elapsed=$(( elapsed + chunk ))
  seed=$(( seed + 1 ))
done
echo "soak: ${total} s of validation passed"
