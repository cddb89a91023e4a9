#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR of a tree whose tests run under Wine: runs one test program in a
# copy of the tree's scratch prefix (made once, under a lock, by the first test that needs it),
# on the run's display (ZEPTAL_TEST_DISPLAY, set by scripts/test.sh) or on an Xvfb of its own.
# The program's PE header picks the Wine: wine64 and a 64-bit prefix for the x86_64 tree, the
# 32-bit loader and a pure 32-bit prefix for the shipping i686 tree.
# The copy is removed afterwards; ZEPTAL_KEEP_PREFIX=1 keeps the copies of failed tests.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/wine-env.sh"

trap zeptal_xvfb_stop EXIT
zeptal_test_wine "$1" || exit 1

template="${ZEPTAL_WINE_TEMPLATE:?ZEPTAL_WINE_TEMPLATE is not set: run the tests through ctest}"
mkdir -p "$(dirname "$template")"
(
    flock 9
    if [ ! -f "$template/system.reg" ]; then
        zeptal_make_prefix "$template" || { echo "run-in-wine: cannot make $template" >&2; exit 1; }
    fi
) 9>"$template.lock" || exit 1

scratch="$(dirname "$template")/wine-scratch"
mkdir -p "$scratch"
prefix="$(mktemp -d "$scratch/$(basename "$1" .exe).XXXXXX")"
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix"

"$ZEPTAL_WINE" "$@"
rc=$?

zeptal_stop_prefix "$prefix"
if [ $rc -ne 0 ] && [ -n "${ZEPTAL_KEEP_PREFIX:-}" ]; then
    echo "run-in-wine: prefix kept at $prefix" >&2
else
    rm -rf "$prefix"
fi
exit $rc
