# Sourced by every script that runs Windows programs (scripts/test.sh, scripts/demo.sh,
# tests/support/run-in-wine.sh, tests/placement/run-unprivileged.sh, bench/*) and by
# scripts/setup.sh: the Wine that runs a build, without Mono/Gecko questions and without debug
# chatter, the display it runs on, and whether this machine executes i386 code at all.
# Never the user's ~/.wine: every caller sets WINEPREFIX.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${ZEPTAL_WINEDEBUG:--all}"
# One wineserver serves 32-bit and 64-bit prefixes alike; setup.sh always installs wine64.
ZEPTAL_WINESERVER=/usr/lib/wine/wineserver64

# zeptal_wine_arch win64|win32: the loader for programs of that kind and the kind of prefix
# zeptal_make_prefix makes. win64 (the default) runs the x86_64 build under wine64; win32 runs
# the shipping i686 build under the 32-bit loader (wine32:i386) in a pure 32-bit prefix.
zeptal_wine_arch() {
    case "$1" in
        win32) ZEPTAL_WINE=/usr/lib/wine/wine ;;
        win64) ZEPTAL_WINE=/usr/lib/wine/wine64 ;;
        *) echo "zeptal_wine_arch: win32 or win64, not '$1'" >&2; return 1 ;;
    esac
    ZEPTAL_WINEARCH=$1
    export WINELOADER="$ZEPTAL_WINE"
}
zeptal_wine_arch "${ZEPTAL_WINEARCH:-win64}"

# zeptal_pe_arch <program.exe>: win32 for an i386 executable, win64 for an amd64 one (the
# machine field of its PE header), nothing and status 1 for anything else.
zeptal_pe_arch() {
    local pe machine
    pe="$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')" || return 1
    [ -n "$pe" ] || return 1
    machine="$(od -An -t x2 -j $((pe + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ')"
    case "$machine" in
        014c) echo win32 ;;
        8664) echo win64 ;;
        *) return 1 ;;
    esac
}

# zeptal_test_wine <program.exe>: for one test program that ctest runs: the Wine that suits the
# program (its PE header) and the display: the run's (ZEPTAL_TEST_DISPLAY, set by scripts/test.sh)
# or, without one, an Xvfb of the caller's own (ended by zeptal_xvfb_stop; never the user's own
# desktop).
zeptal_test_wine() {
    local arch
    arch="$(zeptal_pe_arch "$1")" || { echo "$1 is no Windows program for i386 or amd64" >&2; return 1; }
    zeptal_wine_arch "$arch"
    if [ -n "${ZEPTAL_TEST_DISPLAY:-}" ]; then
        export DISPLAY="$ZEPTAL_TEST_DISPLAY"
    else
        zeptal_xvfb_start
    fi
}

# zeptal_make_prefix <folder>: a fresh prefix of the selected kind at <folder> (replaced if
# there), windows of no window manager (Managed=N: otherwise each hidden window waits 2 s), its
# wineserver stopped so that the next one starts with the display of whoever uses the prefix.
zeptal_make_prefix() {
    local dir
    dir="$(realpath -m "$1")"
    rm -rf "$dir.tmp" "$dir"
    mkdir -p "$dir.tmp"
    WINEARCH="$ZEPTAL_WINEARCH" WINEPREFIX="$dir.tmp" "$ZEPTAL_WINE" wineboot -i >/dev/null 2>&1 || return 1
    WINEPREFIX="$dir.tmp" "$ZEPTAL_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        >/dev/null 2>&1 || return 1
    WINEPREFIX="$dir.tmp" "$ZEPTAL_WINESERVER" -w
    mv "$dir.tmp" "$dir"
}

# zeptal_stop_prefix <folder>: ends the prefix's wineserver and every process in it.
zeptal_stop_prefix() {
    set -- "$(realpath -m "$1")"
    WINEPREFIX="$1" "$ZEPTAL_WINESERVER" -k >/dev/null 2>&1 || true
    WINEPREFIX="$1" "$ZEPTAL_WINESERVER" -w >/dev/null 2>&1 || true
}

# zeptal_winpath <unix path>: the same file as Wine's Z: drive names it.
zeptal_winpath() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}

# zeptal_xvfb_start: an Xvfb of the caller's own on a display number that the server itself
# picks as free (-displayfd: no race with other runs on the machine), reachable once this
# returns; exports DISPLAY and sets ZEPTAL_XVFB_PID. The caller ends it with zeptal_xvfb_stop,
# best from an EXIT trap. Never the user's own desktop.
zeptal_xvfb_start() {
    local fd_file number=""
    fd_file="$(mktemp /tmp/zeptal-xvfb.XXXXXX)" || return 1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    ZEPTAL_XVFB_PID=$!
    for _ in $(seq 200); do
        number="$(tr -dc '0-9' <"$fd_file")"
        [ -n "$number" ] && break
        kill -0 "$ZEPTAL_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$fd_file"
    if [ -z "$number" ]; then
        echo "zeptal_xvfb_start: Xvfb did not start" >&2
        zeptal_xvfb_stop
        return 1
    fi
    export DISPLAY=":$number"
}

# zeptal_xvfb_stop: ends the Xvfb that zeptal_xvfb_start started, if any.
zeptal_xvfb_stop() {
    if [ -n "${ZEPTAL_XVFB_PID:-}" ]; then
        kill "$ZEPTAL_XVFB_PID" 2>/dev/null
        wait "$ZEPTAL_XVFB_PID" 2>/dev/null
        ZEPTAL_XVFB_PID=""
    fi
    return 0
}

# zeptal_i386_runs: status 0 when this machine executes i386 code. Runs a 96-byte static i386
# Linux program (ELF header, one program header, then mov ebx,42; mov eax,1 (exit); int 0x80)
# and expects its exit code 42. A kernel without IA-32 emulation refuses to start it.
# ZEPTAL_I386_WHY says why not, for the caller's message.
zeptal_i386_runs() {
    local dir rc
    dir="$(mktemp -d "${TMPDIR:-/tmp}/zeptal-i386.XXXXXX")" || return 1
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\010\064\0\0\0\0\0\0\0\0\0\0\0\064\0\040\0\1\0\0\0\0\0\0\0' \
        >"$dir/probe"
    printf '\1\0\0\0\0\0\0\0\0\200\4\010\0\200\4\010\140\0\0\0\140\0\0\0\5\0\0\0\0\020\0\0' >>"$dir/probe"
    printf '\273\052\0\0\0\270\1\0\0\0\315\200' >>"$dir/probe"
    chmod 0755 "$dir/probe"
    ZEPTAL_I386_WHY="$("$dir/probe" 2>&1)"
    rc=$?
    rm -rf "$dir"
    [ $rc -eq 42 ] && return 0
    case "$ZEPTAL_I386_WHY" in
        *"Exec format error"*) ZEPTAL_I386_WHY="the kernel refuses i386 programs (Exec format error: no IA-32 emulation)" ;;
        "") ZEPTAL_I386_WHY="an i386 test program ended with $rc instead of 42" ;;
        *) ZEPTAL_I386_WHY="an i386 test program did not run: ${ZEPTAL_I386_WHY##*: }" ;;
    esac
    return 1
}

# zeptal_wine32_usable: status 0 when the shipping i686 build can run here: the machine executes
# i386 code and the 32-bit Wine (wine32:i386, installed by setup.sh then) starts. Otherwise
# ZEPTAL_I386_WHY says why not.
zeptal_wine32_usable() {
    zeptal_i386_runs || return 1
    if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
        ZEPTAL_I386_WHY="the 32-bit Wine (/usr/lib/wine/wine, package wine32:i386) does not start"
        return 1
    fi
}
