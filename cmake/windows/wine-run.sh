#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The prefix (wine's C: drive and registry) is made on first use, under a lock so that tests
# started in parallel make it once; making it takes some seconds and prints notes of its own,
# which go nowhere here.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No .NET or browser engine to offer to install: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c \
    '[ -f "$WINEPREFIX/.made" ] || { wine wineboot --init >/dev/null 2>&1 && touch "$WINEPREFIX/.made"; }'
fi
exec wine "$@"
