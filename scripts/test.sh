#!/usr/bin/env bash
# The test command. Builds two trees from the same sources and runs the tests of both:
#   build/i686    the shipping Install_ZEPTAL.exe; tests that only read files run here, natively;
#   build/x86_64  the same sources for 64-bit Windows: every test that runs a Windows program runs
#                 here under wine64 (this machine's kernel executes no i386 code).
# The x86_64 tests share one Xvfb display and one scratch prefix made for this run; each test
# program gets a copy of it (tests/support/run-in-wine.sh). Exit code: non-zero on any failure.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
phase() { printf '== %s (%ds)\n' "$1" $((SECONDS - started)); }

phase "setup"
bash scripts/setup.sh || { echo "scripts/setup.sh failed" >&2; exit 1; }

mkdir -p build
for arch in i686 x86_64; do
    phase "configure and build build/$arch"
    log="build/build-$arch.log"
    cmake -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
        >"$log" 2>&1 || { cat "$log"; echo "configure of build/$arch failed" >&2; exit 1; }
    cmake --build "build/$arch" -j "$(nproc)" >>"$log" 2>&1 ||
        { tail -n 60 "$log"; echo "build of build/$arch failed ($log)" >&2; exit 1; }
done

failed=0
phase "tests of build/i686 (read files only)"
(cd build/i686 && ctest --output-on-failure) || failed=1

phase "scratch prefix for build/x86_64"
. scripts/wine-env.sh
template="$root/build/x86_64/wineprefix-template"
rm -rf "$template" "$root/build/x86_64/wine-scratch"
zeptal_make_prefix "$template" || { echo "cannot make the wine prefix $template" >&2; exit 1; }

phase "tests of build/x86_64 (under wine64 on Xvfb)"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'cd build/x86_64 && ZEPTAL_TEST_DISPLAY="$DISPLAY" ctest --output-on-failure' || failed=1

phase "done"
exit $failed
