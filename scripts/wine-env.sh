# Sourced by scripts/test.sh, scripts/demo.sh and tests/support/run-in-wine.sh: the 64-bit Wine
# that runs the x86_64 build (this machine's kernel executes no i386 code), without Mono/Gecko
# questions and without debug chatter. Never the user's ~/.wine: every caller sets WINEPREFIX.
export WINELOADER=/usr/lib/wine/wine64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${ZEPTAL_WINEDEBUG:--all}"
ZEPTAL_WINE=/usr/lib/wine/wine64
ZEPTAL_WINESERVER=/usr/lib/wine/wineserver64

# zeptal_make_prefix <folder>: a fresh 64-bit prefix at <folder> (replaced if there), windows of
# no window manager (Managed=N: otherwise each hidden window waits 2 s), its wineserver stopped so
# that the next one starts with the display of whoever uses the prefix.
zeptal_make_prefix() {
    local dir
    dir="$(realpath -m "$1")"
    rm -rf "$dir.tmp" "$dir"
    mkdir -p "$dir.tmp"
    WINEPREFIX="$dir.tmp" "$ZEPTAL_WINE" wineboot -i >/dev/null 2>&1 || return 1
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
