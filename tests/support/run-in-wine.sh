#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR of the x86_64 tree: runs one test program under wine64 in a copy
# of the tree's scratch prefix (made once, under a lock, by the first test that needs it), on the
# run's Xvfb display (ZEPTAL_TEST_DISPLAY, set by scripts/test.sh) or on an Xvfb of its own.
# The copy is removed afterwards; ZEPTAL_KEEP_PREFIX=1 keeps the copies of failed tests.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/wine-env.sh"

if [ -z "${ZEPTAL_TEST_DISPLAY:-}" ]; then
    # No display of the run: one Xvfb for this test alone (never the user's own desktop).
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env ZEPTAL_TEST_DISPLAY=use-xvfb-run bash "$0" "$@"
fi
[ "$ZEPTAL_TEST_DISPLAY" = use-xvfb-run ] || export DISPLAY="$ZEPTAL_TEST_DISPLAY"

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
