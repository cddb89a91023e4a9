#!/usr/bin/env bash
# The demo: Install_ZEPTAL.exe in a real window, on a throw-away Wine prefix in which an FS2004
# installation is registered (HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0,
# "EXE Path" = C:\Demo\FS2004). The robot answers every box with OK, as a user would; just before
# the first box is answered a screenshot of the window with its live log is taken. At the end the
# install log and the exit code are printed.
#
# Runs the shipping i686 build under the 32-bit Wine where this machine executes i386 code, and
# otherwise the x86_64 build of the same sources under wine64 (a kernel without IA-32 emulation);
# it says which. ZEPTAL_BUILD_I686 and ZEPTAL_BUILD_X86_64 name other build folders (default
# build/i686 and build/x86_64).
# Window: on $DISPLAY when it is set and reachable, otherwise on an Xvfb of its own.
# Output in build/demo: screenshot.png, record.txt (what each box showed), install.log.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh || { echo "scripts/setup.sh failed" >&2; exit 1; }
. scripts/wine-env.sh
if zeptal_wine32_usable; then
    arch=i686
    build="${ZEPTAL_BUILD_I686:-build/i686}"
    zeptal_wine_arch win32
    echo "== running the shipping i686 build ($build) under the 32-bit Wine"
else
    arch=x86_64
    build="${ZEPTAL_BUILD_X86_64:-build/x86_64}"
    zeptal_wine_arch win64
    echo "== running the x86_64 build ($build) under wine64: the shipping i686 build cannot start here,"
    echo "   $ZEPTAL_I386_WHY"
fi
build="$(realpath -m "$build")"
echo "== building $build"
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    >"$build/demo-build.log" 2>&1 &&
    cmake --build "$build" -j "$(nproc)" --target Install_ZEPTAL robot >>"$build/demo-build.log" 2>&1 ||
    { tail -n 40 "$build/demo-build.log"; echo "build failed ($build/demo-build.log)" >&2; exit 1; }

demo="$root/build/demo"
prefix="$demo/wineprefix"
hold="$demo/hold"
rm -rf "$demo"
mkdir -p "$hold"
cleanup() {
    zeptal_stop_prefix "$prefix" 2>/dev/null
    zeptal_xvfb_stop
    rm -rf "$prefix" "$hold"
}
trap cleanup EXIT

echo "== making a throw-away Wine prefix"
zeptal_make_prefix "$prefix" || { echo "cannot make the Wine prefix" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "== showing the window on $DISPLAY"
else
    zeptal_xvfb_start || exit 1
    echo "== no display reachable: the window goes to Xvfb $DISPLAY"
fi
export WINEPREFIX="$prefix"

echo "== registering FS2004 at C:\\Demo\\FS2004"
mkdir -p "$prefix/drive_c/Demo/FS2004/Modules"
"$ZEPTAL_WINE" reg add 'HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0' \
    /v "EXE Path" /d 'C:\Demo\FS2004' /f >/dev/null 2>&1 || { echo "reg add failed" >&2; exit 1; }

# Window n is held until go-n exists: the first one is photographed with the window behind it.
screenshot() {
    local geometry
    geometry="$(xwininfo -root -tree 2>/dev/null | sed -n 's/.*"Installer for ZEPTAL".* \([0-9]*x[0-9]*+-*[0-9]*+-*[0-9]*\) .*/\1/p' | head -n 1)"
    if [ -n "$geometry" ]; then
        import -window root -crop "$geometry" +repage "$demo/screenshot.png" 2>/dev/null
    else
        import -window root "$demo/screenshot.png" 2>/dev/null
    fi
}
(
    n=1
    while [ ! -e "$demo/robot.done" ]; do
        if [ -e "$hold/ready-$n" ]; then
            [ "$n" = 1 ] && screenshot
            touch "$hold/go-$n"
            n=$((n + 1))
        else
            sleep 0.05
        fi
    done
) &
releaser=$!

echo "== running $arch Install_ZEPTAL.exe, the robot answering OK"
"$ZEPTAL_WINE" "$build/tests/robot.exe" \
    --run "$(zeptal_winpath "$build/Install_ZEPTAL.exe")" \
    --steps "ok" --record "$(zeptal_winpath "$demo/record.txt")" --hold "$(zeptal_winpath "$hold")" \
    2>"$demo/robot.err"
robot_rc=$?
touch "$demo/robot.done"
wait "$releaser"
rm -f "$demo/robot.done"

log="$prefix/drive_c/Demo/FS2004/Modules/ZEPTAL Install.log"
echo
echo "== what the boxes showed (build/demo/record.txt)"
cat "$demo/record.txt"
echo
if [ -f "$log" ]; then
    cp "$log" "$demo/install.log"
    echo "== install log (C:\\Demo\\FS2004\\Modules\\ZEPTAL Install.log, kept as build/demo/install.log)"
    tr -d '\r' <"$log"
else
    echo "== no install log was written"
fi
echo
code="$(sed -n 's/^exit: //p' "$demo/record.txt")"
echo "== Install_ZEPTAL.exe exit code: ${code:-none}"
if [ -s "$demo/robot.err" ]; then echo "== robot:"; cat "$demo/robot.err"; else rm -f "$demo/robot.err"; fi
if [ -f "$demo/screenshot.png" ]; then
    echo "== screenshot: build/demo/screenshot.png"
else
    echo "== no screenshot was taken" >&2
    exit 1
fi
[ "$robot_rc" -eq 0 ] || exit 1
