#!/usr/bin/env bash
# Benchmark: Install_ZEPTAL.exe /S against an NSIS installer (Debian's makensis, compression off)
# that writes the same payload files into the same folders of the same installation, and against
# a plain copy of those files as the floor; then the installer's live log view alone. A script
# that prints figures, not a test: it passes or fails nothing.
#
#   bench/nsis/run.sh [--rounds N] [--i686 <build dir>] [--x86_64 <build dir>]
#
# Defaults: 7 rounds (at least 3), build/i686 and build/x86_64 (scripts/test.sh builds both). The
# runs use the x86_64 builds under wine64 on an Xvfb of the script's own: this machine's kernel
# executes no i386 code, so the shipping i686 installer, like the NSIS installer on Debian's i386
# stub, is measured for size only; NSIS runs from its amd64-unicode stub.
#
# Each round runs every program once, in an order that rotates from round to round, each into an
# emptied Modules folder of one FS2004 installation, in one scratch prefix whose wineserver stays
# up throughout. The pairs:
#   (a) Install_ZEPTAL.exe /S, its window with the live log shown, against the NSIS installer
#       without /S, showing its progress page with the details list and closing by itself (the
#       nearest NSIS has to a live log);
#   (b) Install_ZEPTAL.exe /S started minimized ("start /min /wait"), against the NSIS installer
#       with /S (no window at all), started the same way ("start /wait");
#   (c) the plain copy, the floor.
# Wall time: from the start of the command to its end. Peak memory: the program's own process
# (found by the executable it maps, also when start.exe starts it), its VmHWM read from /proc
# every 10 ms while it runs.
# Then (d), the log view alone: the refreshes of a stored install log replayed into the same
# edit control (bench/nsis/log_view_replay.c), the whole text each time (SetWindowTextA) against
# appending what is new (EM_SETSEL to the end, EM_REPLACESEL, as the installer does), for the
# log of the one installation above and for the log of a run over seven installations.
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds=7
i686="$root/build/i686"
x64="$root/build/x86_64"
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=$2; shift 2 ;;
        --i686) i686=$(realpath "$2"); shift 2 ;;
        --x86_64) x64=$(realpath "$2"); shift 2 ;;
        *) echo "usage: $0 [--rounds N] [--i686 <build dir>] [--x86_64 <build dir>]" >&2; exit 2 ;;
    esac
done
[ "$rounds" -ge 3 ] || { echo "at least 3 rounds" >&2; exit 2; }

for exe in "$i686/Install_ZEPTAL.exe" "$x64/Install_ZEPTAL.exe"; do
    [ -f "$exe" ] || { echo "missing $exe: build it first (scripts/test.sh, or cmake --build)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "makensis is missing: run scripts/setup.sh" >&2; exit 1; }

cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
# The payload files of a build, in table order.
payload_names() {
    local row rows
    IFS=';' read -ra rows <<< "$(cache "$1" ZEPTAL_PAYLOAD_TABLE)"
    for row in "${rows[@]}"; do printf '%s\n' "${row##*|}"; done
}
payload_bytes() {   # payload_bytes <build dir>
    local stage total=0 name
    stage=$(cache "$1" ZEPTAL_PAYLOAD_STAGE_DIR)
    while IFS= read -r name; do total=$((total + $(stat -c %s "$stage/$name"))); done < <(payload_names "$1")
    echo $total
}
size() { stat -c %s "$1"; }
kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }

work=$(mktemp -d /tmp/zeptal-bench.XXXXXX)
. "$root/scripts/wine-env.sh"
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then "$ZEPTAL_WINESERVER" -k >/dev/null 2>&1 || true; fi
    zeptal_xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
# One Xvfb for the whole run: Install_ZEPTAL.exe shows its window even with /S.
zeptal_xvfb_start

stage=$(cache "$x64" ZEPTAL_PAYLOAD_STAGE_DIR)
mapfile -t names < <(payload_names "$x64")

# ---- the NSIS installers, the plain copy, the log view replay -------------------------------
{
    for name in "${names[@]}"; do
        case "$name" in
            ZEPTAL.DLL|"GlobalSign Root.exe") echo "SetOutPath \"\$INSTDIR\\Modules\"" ;;
            *) echo "SetOutPath \"\$INSTDIR\\Modules\\ZEPTAL Documents\"" ;;
        esac
        echo "File \"$stage/$name\""
    done
} > "$work/payload.nsh"
nsis() {   # nsis <target> <output> [-DVISIBLE]
    makensis -V1 -NOCD "-DTARGET=$1" "-DOUTFILE=$2" "-DPAYLOAD_NSH=$work/payload.nsh" ${3:-} \
        "$here/zeptal_bench.nsi" >/dev/null
}
nsis x86-unicode "$work/nsis-x86.exe"
nsis amd64-unicode "$work/nsis-amd64.exe"
nsis amd64-unicode "$work/nsis-amd64-window.exe" -DVISIBLE
x86_64-w64-mingw32-gcc-win32 -O2 -s -o "$work/plain_copy.exe" "$here/plain_copy.c"
# The replay carries the installer's own manifest: with Common Controls 6 the edit control is
# another implementation (under Wine a faster one).
printf '1 24 "%s"\n' "$x64/generated/installer.manifest" > "$work/replay.rc"
x86_64-w64-mingw32-windres "$work/replay.rc" "$work/replay.o"
x86_64-w64-mingw32-gcc-win32 -O2 -s -mwindows -o "$work/log_view_replay.exe" "$here/log_view_replay.c" "$work/replay.o"

# ---- sizes ---------------------------------------------------------------------------------
bytes32=$(payload_bytes "$i686")
bytes64=$(payload_bytes "$x64")
stub_z32=$(( $(size "$i686/Install_ZEPTAL.exe") - bytes32 ))
stub_z64=$(( $(size "$x64/Install_ZEPTAL.exe") - bytes64 ))
stub_n32=$(( $(size "$work/nsis-x86.exe") - bytes64 ))
stub_n64=$(( $(size "$work/nsis-amd64.exe") - bytes64 ))
echo "== stub size: executable bytes minus payload bytes (${#names[@]} payload files)"
row() { printf '  %-42s %6d bytes = %9s   (file %6d, payload %d)\n' "$1" "$2" "$(kib "$2")" "$3" "$4"; }
row "Install_ZEPTAL.exe, i686 (shipping, signed)" $stub_z32 $(size "$i686/Install_ZEPTAL.exe") $bytes32
row "Install_ZEPTAL.exe, x86_64 (signed)" $stub_z64 $(size "$x64/Install_ZEPTAL.exe") $bytes64
row "NSIS, Debian's x86-unicode stub (i386)" $stub_n32 $(size "$work/nsis-x86.exe") $bytes64
row "NSIS, Debian's amd64-unicode stub" $stub_n64 $(size "$work/nsis-amd64.exe") $bytes64
echo "  makensis $(makensis -VERSION), SetCompress off; the NSIS installers are not signed."


# ---- the prefix ----------------------------------------------------------------------------
export WINEPREFIX="$work/prefix"
zeptal_make_prefix "$WINEPREFIX"
"$ZEPTAL_WINESERVER" -p
register() {   # register <key under Microsoft Games> <value name> <folder>
    "$ZEPTAL_WINE" reg add "HKLM\\SOFTWARE\\Microsoft\\Microsoft Games\\$1" /v "$2" /d "$3" /f >/dev/null 2>&1
}
register 'Flight Simulator\9.0' 'EXE Path' 'C:\FS2004'
drive="$WINEPREFIX/drive_c"
modules="$drive/FS2004/Modules"
mkdir -p "$drive/bench/payload" "$modules"
cp "$x64/Install_ZEPTAL.exe" "$drive/bench/Install_ZEPTAL.exe"
cp "$work/nsis-amd64.exe" "$drive/bench/nsis_zeptal.exe"
cp "$work/nsis-amd64-window.exe" "$drive/bench/nsis_zeptal_window.exe"
cp "$work/plain_copy.exe" "$work/log_view_replay.exe" "$drive/bench/"
for name in "${names[@]}"; do cp "$stage/$name" "$drive/bench/payload/"; done

kinds=(window nsisw minimized nsis copy)
declare -A label=([window]="Install_ZEPTAL /S, window" [nsisw]="NSIS with window"
                  [minimized]="Install_ZEPTAL /S, minimized" [nsis]="NSIS /S" [copy]="plain copy")
declare -A program=([window]=Install_ZEPTAL.exe [nsisw]=nsis_zeptal_window.exe
                    [minimized]=Install_ZEPTAL.exe [nsis]=nsis_zeptal.exe [copy]=plain_copy.exe)
command_for() {   # command_for <kind>: sets cmd to the command line of that program
    case "$1" in
        window) cmd=("$ZEPTAL_WINE" 'C:\bench\Install_ZEPTAL.exe' /S) ;;
        nsisw) cmd=("$ZEPTAL_WINE" 'C:\bench\nsis_zeptal_window.exe') ;;
        minimized) cmd=("$ZEPTAL_WINE" start /min /wait 'C:\bench\Install_ZEPTAL.exe' /S) ;;
        nsis) cmd=("$ZEPTAL_WINE" start /wait 'C:\bench\nsis_zeptal.exe' /S) ;;
        copy) cmd=("$ZEPTAL_WINE" 'C:\bench\plain_copy.exe' 'C:\bench\payload' 'C:\FS2004' "${names[@]}") ;;
    esac
}
# What the installation holds afterwards: path and size of every file (the installer's own log
# aside, which the others do not write).
listing() { (cd "$modules" && find . -type f ! -name 'ZEPTAL Install.log' -printf '%p %s\n' | sort); }

# A pause of 10 ms without starting a process: a read that times out on a pipe nobody writes.
exec {tick}<> <(:)
# run_sampled <executable's unix path> <command...>: runs the command and, meanwhile, the peak
# resident set (VmHWM, KiB) of the process that maps that executable; sets elapsed_ms, peak_kib
# and run_rc.
run_sampled() {
    local image=$1 comm pid="" candidate line t0 t1 name
    shift
    name="$(basename "$image")"
    comm="${name:0:15}"
    peak_kib=0
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 &
    local launcher=$!
    while kill -0 "$launcher" 2>/dev/null; do
        if [ -z "$pid" ]; then
            for candidate in /proc/[0-9]*; do
                read -r line 2>/dev/null <"$candidate/comm" || continue
                [ "$line" = "$comm" ] || continue
                grep -qF "$image" "$candidate/maps" 2>/dev/null && { pid=${candidate#/proc/}; break; }
            done
        fi
        if [ -n "$pid" ]; then
            while read -r line; do
                case "$line" in VmHWM:*) line=${line#VmHWM:}; line=${line% kB}; peak_kib=$((line)) ;; esac
            done 2>/dev/null <"/proc/$pid/status" || true
        fi
        read -r -t 0.01 -u "$tick" _ || true
    done
    wait "$launcher" && run_rc=0 || run_rc=$?
    t1=$EPOCHREALTIME
    elapsed_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", (b - a) * 1000 }')
}

declare -A wall rss
measure() {   # measure <kind>: one run into an emptied Modules folder
    local cmd
    rm -rf "$modules"
    mkdir -p "$modules"
    command_for "$1"
    run_sampled "$drive/bench/${program[$1]}" "${cmd[@]}"
    [ $run_rc -eq 0 ] || { echo "${label[$1]} ended with exit code $run_rc" >&2; exit 1; }
    [ "$peak_kib" -gt 0 ] || { echo "${label[$1]}: its process was not seen running" >&2; exit 1; }
    listing > "$work/listing-$1.txt"
    cmp -s "$work/listing-$1.txt" "$work/listing-window.txt" 2>/dev/null || [ "$1" = window ] ||
        { echo "${label[$1]} does not write what Install_ZEPTAL.exe writes:" >&2;
          diff "$work/listing-window.txt" "$work/listing-$1.txt" >&2; exit 1; }
    case "$1" in
        window|minimized)
            grep -q 'signature checked out okay' "$modules/ZEPTAL Install.log" ||
                { echo "Install_ZEPTAL.exe did not verify the module at once (root-fix pause?)" >&2; exit 1; }
            cp "$modules/ZEPTAL Install.log" "$drive/bench/install-1.log" ;;
    esac
    wall[$1]+="$elapsed_ms "
    rss[$1]+="$peak_kib "
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
at_most() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { print (a <= f * b) ? 1 : 0 }'; }

# Warm-up, not counted: the prefix's services, the page cache, the reference listing.
for kind in "${kinds[@]}"; do measure "$kind"; done
wall=() rss=()
echo "== every program writes the same $(wc -l < "$work/listing-window.txt") files into the same folders (checked after each run)"

for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#kinds[@]}; k++)); do measure "${kinds[$(( (k + r) % ${#kinds[@]} ))]}"; done
done

echo "== $rounds rounds under wine64 (x86_64 builds), order rotating; per run: wall ms | peak KiB (VmHWM)"
for kind in "${kinds[@]}"; do printf '  %-30s %s| %s\n' "${label[$kind]}" "${wall[$kind]}" "${rss[$kind]}"; done
declare -A mw mm
for kind in "${kinds[@]}"; do mw[$kind]=$(median <<< "${wall[$kind]}"); mm[$kind]=$(median <<< "${rss[$kind]}"); done
echo "== medians"
for kind in "${kinds[@]}"; do
    printf '  %-30s wall %6s ms   peak memory %6s KiB\n' "${label[$kind]}" "${mw[$kind]}" "${mm[$kind]}"
done
echo "== ratios of the medians (wall time, peak memory)"
for pair in "window nsisw" "minimized nsis" "window copy" "minimized copy" "nsisw copy" "nsis copy"; do
    set -- $pair
    printf '  %-50s %6s  %6s\n' "${label[$1]} / ${label[$2]}" "$(ratio "${mw[$1]}" "${mw[$2]}")" "$(ratio "${mm[$1]}" "${mm[$2]}")"
done

# ---- (d) the log view alone ----------------------------------------------------------------
# The log of a run over seven installations: every registry row of the simulator table names
# a folder of its own.
sevens=('Flight Simulator\9.1|EXE Path|C:\Seven\FS91' 'Flight Simulator\9.0|EXE Path|C:\Seven\FS9'
        'Flight Simulator\8.0|EXE Path|C:\Seven\FS8' 'Flight Simulator\7.0|path|C:\Seven\FS7'
        'Flight Simulator\6.1|InstallDir|C:\Seven\FS61' 'Combat Flight Simulator\2.0|InstalledTo|C:\Seven\CFS2'
        'Combat Flight Simulator\1.00|InstalledTo|C:\Seven\CFS1')
for row in "${sevens[@]}"; do
    IFS='|' read -r key value folder <<< "$row"
    register "$key" "$value" "$folder"
    folder="${folder#C:\\}"
    mkdir -p "$drive/${folder//\\//}/Modules"
done
"$ZEPTAL_WINE" 'C:\bench\Install_ZEPTAL.exe' /S >/dev/null 2>&1 ||
    { echo "Install_ZEPTAL.exe over seven installations ended with exit code $?" >&2; exit 1; }
cp "$drive/Seven/FS91/Modules/ZEPTAL Install.log" "$drive/bench/install-7.log"
[ "$(grep -c 'signature checked out okay' "$drive/bench/install-7.log")" = 7 ] ||
    { echo "the run over seven installations did not verify all seven" >&2; exit 1; }

replay() {   # replay <log> whole|append: sets refreshes and replay_ms
    "$ZEPTAL_WINE" 'C:\bench\log_view_replay.exe' "C:\\bench\\$1" 'C:\bench\replay.txt' "$2" >/dev/null 2>&1 ||
        { echo "the replay ($1, $2) ended with exit code $? (5: the view does not hold the log)" >&2; exit 1; }
    read -r refreshes replay_ms < "$drive/bench/replay.txt"
}
echo "== (d) the live log view under Wine: one refresh per log line into the installer's edit control,"
echo "   window shown; median of $rounds replays each, alternating (ms)"
declare -A replay_whole replay_append
for log in install-1.log install-7.log; do
    w="" a=""
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2)); then replay "$log" append; a+="$replay_ms "; replay "$log" whole; w+="$replay_ms "
        else replay "$log" whole; w+="$replay_ms "; replay "$log" append; a+="$replay_ms "; fi
    done
    replay_whole[$log]=$(median <<< "$w")
    replay_append[$log]=$(median <<< "$a")
    lines=$refreshes
    printf '  %-15s %4d lines, %6d bytes: whole text %6s ms (%s), append %6s ms (%s), whole / append %s\n' \
        "$log" "$lines" "$(stat -c %s "$drive/bench/$log")" "${replay_whole[$log]}" "$w" \
        "${replay_append[$log]}" "$a" "$(ratio "${replay_whole[$log]}" "$(awk -v a="${replay_append[$log]}" 'BEGIN { print (a > 0) ? a : 1 }')")"
done

echo "== targets"
echo "  stub of the shipping installer <= 40 KiB: $(kib $stub_z32), $(verdict $((stub_z32 <= 40960)))"
echo "  (a) wall, window shown <= 1.5 x NSIS with window: ${mw[window]} ms against ${mw[nsisw]} ms = $(ratio "${mw[window]}" "${mw[nsisw]}") x, $(verdict "$(at_most "${mw[window]}" "${mw[nsisw]}" 1.5)")"
echo "  (b) wall, minimized <= 2 x NSIS /S: ${mw[minimized]} ms against ${mw[nsis]} ms = $(ratio "${mw[minimized]}" "${mw[nsis]}") x, $(verdict "$(at_most "${mw[minimized]}" "${mw[nsis]}" 2)")"
for kind in window minimized; do
    echo "  peak memory, ${label[$kind]#Install_ZEPTAL /S, } <= NSIS with window: ${mm[$kind]} KiB against ${mm[nsisw]} KiB = $(ratio "${mm[$kind]}" "${mm[nsisw]}") x, $(verdict "$(at_most "${mm[$kind]}" "${mm[nsisw]}" 1)")"
done
