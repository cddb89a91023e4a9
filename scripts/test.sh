#!/usr/bin/env bash
# The test command (what CI runs). Builds two trees from the same sources and runs the tests of both:
#   build/i686    the shipping Install_ZEPTAL.exe; its file checks run natively, and where this
#                 machine executes i386 code every test program runs here too, 32-bit, under the
#                 32-bit Wine in a 32-bit prefix (ZEPTAL_RUN_WINE_TESTS=ON in that tree);
#   build/x86_64  the same sources for 64-bit Windows: every test program runs here under wine64.
# Where the machine executes no i386 code (a kernel without IA-32 emulation), one line says that
# the i686 runtime tests were skipped and why; that is no failure.
# The Wine tests of a tree share one Xvfb display and one scratch prefix made for the run; each
# test program gets a copy of it (tests/support/run-in-wine.sh). Exit code: non-zero on any failure.
#
# ZEPTAL_BUILD_I686 and ZEPTAL_BUILD_X86_64 name other build folders (default build/i686 and
# build/x86_64).
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
phase() { printf '== %s (%ds)\n' "$1" $((SECONDS - started)); }
declare -A tree=([i686]="${ZEPTAL_BUILD_I686:-build/i686}" [x86_64]="${ZEPTAL_BUILD_X86_64:-build/x86_64}")

phase "setup"
bash scripts/setup.sh || { echo "scripts/setup.sh failed" >&2; exit 1; }
. scripts/wine-env.sh
if zeptal_wine32_usable; then i386=ON; else i386=OFF; fi

declare -A wine_tests=([i686]=$i386 [x86_64]=ON)
for arch in i686 x86_64; do
    dir="${tree[$arch]}"
    phase "configure and build $dir"
    mkdir -p "$dir"
    log="$dir/build.log"
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DZEPTAL_RUN_WINE_TESTS="${wine_tests[$arch]}" >"$log" 2>&1 ||
        { cat "$log"; echo "configure of $dir failed" >&2; exit 1; }
    cmake --build "$dir" -j "$(nproc)" >>"$log" 2>&1 ||
        { tail -n 60 "$log"; echo "build of $dir failed ($log)" >&2; exit 1; }
done

trap zeptal_xvfb_stop EXIT
# run_tree <arch> <win32|win64>: a fresh scratch prefix for the tree, then its ctest on one Xvfb.
run_tree() {
    local dir="$root/${tree[$1]}"
    phase "scratch prefix ($2) for ${tree[$1]}"
    zeptal_wine_arch "$2"
    rm -rf "$dir/wine-scratch"
    zeptal_make_prefix "$dir/wineprefix-template" || { echo "cannot make the Wine prefix of $dir" >&2; return 1; }
    phase "tests of ${tree[$1]} (under $(basename "$ZEPTAL_WINE") on Xvfb $DISPLAY)"
    (cd "$dir" && ZEPTAL_TEST_DISPLAY="$DISPLAY" ctest --output-on-failure)
}

failed=0
zeptal_xvfb_start || exit 1
if [ $i386 = ON ]; then
    run_tree i686 win32 || failed=1
else
    phase "tests of ${tree[i686]} (file checks, natively)"
    (cd "${tree[i686]}" && ctest --output-on-failure) || failed=1
    echo "i686 runtime tests skipped: $ZEPTAL_I386_WHY; the same test programs run as the x86_64 build"
fi
run_tree x86_64 win64 || failed=1

phase "done"
exit $failed
