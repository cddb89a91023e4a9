#!/usr/bin/env bash
# Benchmark: Install_ZEPTAL.exe /S against an NSIS installer (Debian's makensis, compression off)
# that writes the same payload files into the same folders of the same installation, and against
# a plain copy of those files as the floor. Prints the stub sizes (executable bytes minus payload
# bytes), the median wall time and peak memory of each, and their ratios. A script that prints
# figures, not a test: it passes or fails nothing.
#
#   bench/nsis/run.sh [--rounds N] [--i686 <build dir>] [--x86_64 <build dir>]
#
# Defaults: 7 rounds, build/i686 and build/x86_64 (scripts/test.sh builds both). The runs use the
# x86_64 builds under wine64 on Xvfb: this machine's kernel executes no i386 code, so the shipping
# i686 installer, like the NSIS installer on Debian's i386 stub, is measured for size only; NSIS
# runs from its amd64-unicode stub, which Debian's nsis package ships as well.
#
# Each round runs every program once, in an order that rotates from round to round, each into an
# emptied Modules folder of one FS2004 installation, in one scratch prefix whose wineserver stays
# up throughout. Programs: Install_ZEPTAL.exe /S (its window and live log view show even with /S);
# the NSIS installer with /S (no window at all); the same NSIS installer without /S, showing its
# progress page with the details list and closing by itself (the nearest NSIS has to a live log);
# the plain copy. Wall time is measured around the wine64 process, peak memory is its maximum
# resident set size (GNU time %M).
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
[ "$rounds" -ge 5 ] || { echo "at least 5 rounds" >&2; exit 2; }

# One Xvfb for the whole run: Install_ZEPTAL.exe shows its window even with /S.
if [ -z "${ZEPTAL_BENCH_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
        env ZEPTAL_BENCH_DISPLAY=1 bash "$0" --rounds "$rounds" --i686 "$i686" --x86_64 "$x64"
fi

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
    rm -rf "$work"
}
trap cleanup EXIT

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
"$ZEPTAL_WINE" reg add 'HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0' \
    /v 'EXE Path' /d 'C:\FS2004' /f >/dev/null 2>&1
drive="$WINEPREFIX/drive_c"
modules="$drive/FS2004/Modules"
mkdir -p "$drive/bench/payload" "$modules"
cp "$x64/Install_ZEPTAL.exe" "$drive/bench/Install_ZEPTAL.exe"
cp "$work/nsis-amd64.exe" "$drive/bench/nsis_zeptal.exe"
cp "$work/nsis-amd64-window.exe" "$drive/bench/nsis_zeptal_window.exe"
cp "$work/plain_copy.exe" "$work/log_view_replay.exe" "$drive/bench/"
for name in "${names[@]}"; do cp "$stage/$name" "$drive/bench/payload/"; done

kinds=(zeptal nsis nsisw copy)
declare -A label=([zeptal]="Install_ZEPTAL /S" [nsis]="NSIS /S" [nsisw]="NSIS with window" [copy]="plain copy")
command_for() {   # command_for <kind>: sets cmd to the command line of that program
    case "$1" in
        zeptal) cmd=("$ZEPTAL_WINE" 'C:\bench\Install_ZEPTAL.exe' /S) ;;
        nsis) cmd=("$ZEPTAL_WINE" 'C:\bench\nsis_zeptal.exe' /S) ;;
        nsisw) cmd=("$ZEPTAL_WINE" 'C:\bench\nsis_zeptal_window.exe') ;;
        copy) cmd=("$ZEPTAL_WINE" 'C:\bench\plain_copy.exe' 'C:\bench\payload' 'C:\FS2004' "${names[@]}") ;;
    esac
}
# What the installation holds afterwards: path and size of every file (the installer's own log
# aside, which the others do not write).
listing() { (cd "$modules" && find . -type f ! -name 'ZEPTAL Install.log' -printf '%p %s\n' | sort); }

declare -A wall rss
measure() {   # measure <kind>: one run into an emptied Modules folder
    local start end rc cmd
    rm -rf "$modules"
    mkdir -p "$modules"
    command_for "$1"
    start=$(date +%s%N)
    set +e
    /usr/bin/time -f '%M' -o "$work/time.txt" "${cmd[@]}" >/dev/null 2>&1
    rc=$?
    set -e
    end=$(date +%s%N)
    [ $rc -eq 0 ] || { echo "${label[$1]} ended with exit code $rc" >&2; exit 1; }
    listing > "$work/listing-$1.txt"
    cmp -s "$work/listing-$1.txt" "$work/listing-zeptal.txt" 2>/dev/null || [ "$1" = zeptal ] ||
        { echo "${label[$1]} does not write what Install_ZEPTAL.exe writes:" >&2;
          diff "$work/listing-zeptal.txt" "$work/listing-$1.txt" >&2; exit 1; }
    if [ "$1" = zeptal ]; then
        grep -q 'signature checked out okay' "$modules/ZEPTAL Install.log" ||
            { echo "Install_ZEPTAL.exe did not verify the module at once (root-fix pause?)" >&2; exit 1; }
        cp "$modules/ZEPTAL Install.log" "$drive/bench/install.log"
    fi
    wall[$1]+="$(( (end - start) / 1000000 )) "
    rss[$1]+="$(tail -n 1 "$work/time.txt") "
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Warm-up, not counted: the prefix's services, the page cache, the reference listing.
for kind in "${kinds[@]}"; do measure "$kind"; done
wall=() rss=()
echo "== every program writes the same $(wc -l < "$work/listing-zeptal.txt") files into the same folders (checked after each run)"

for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#kinds[@]}; k++)); do measure "${kinds[$(( (k + r) % ${#kinds[@]} ))]}"; done
done

echo "== $rounds rounds under wine64 (x86_64 builds), order rotating; per run: wall ms | peak KiB"
for kind in "${kinds[@]}"; do printf '  %-18s %s| %s\n' "${label[$kind]}" "${wall[$kind]}" "${rss[$kind]}"; done
declare -A mw mm
for kind in "${kinds[@]}"; do mw[$kind]=$(median <<< "${wall[$kind]}"); mm[$kind]=$(median <<< "${rss[$kind]}"); done
echo "== medians"
for kind in "${kinds[@]}"; do
    printf '  %-18s wall %6s ms   peak memory %6s KiB\n' "${label[$kind]}" "${mw[$kind]}" "${mm[$kind]}"
done
echo "== ratios (wall time, peak memory)"
for pair in "zeptal nsis" "zeptal nsisw" "zeptal copy" "nsis copy" "nsisw copy"; do
    set -- $pair
    printf '  %-38s %6s  %6s\n' "${label[$1]} / ${label[$2]}" "$(ratio "${mw[$1]}" "${mw[$2]}")" "$(ratio "${mm[$1]}" "${mm[$2]}")"
done

# Where Install_ZEPTAL's time goes under Wine: its live log view, replayed once per log line into
# the same edit control, shown and hidden.
replay() {   # replay [hidden]: "<refreshes> <ms>"
    "$ZEPTAL_WINE" 'C:\bench\log_view_replay.exe' 'C:\bench\install.log' 'C:\bench\replay.txt' "$@" >/dev/null 2>&1
    cat "$drive/bench/replay.txt"
}
read -r refreshes shown_ms <<< "$(replay)"
read -r _ hidden_ms <<< "$(replay hidden)"
echo "== the live log view under Wine: $refreshes whole-text refreshes of the installer's log (one per line)"
echo "  into the same edit control take $shown_ms ms with the window shown, $hidden_ms ms with it hidden"

verdict() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
echo "== targets (against NSIS /S)"
echo "  stub of the shipping installer <= 40 KiB: $(kib $stub_z32), $(verdict $((stub_z32 <= 40960)))"
echo "  wall time <= NSIS's: ${mw[zeptal]} ms against ${mw[nsis]} ms, $(verdict $(awk -v a="${mw[zeptal]}" -v b="${mw[nsis]}" 'BEGIN { print (a <= b) }'))"
echo "  peak memory <= NSIS's: ${mm[zeptal]} KiB against ${mm[nsis]} KiB, $(verdict $(awk -v a="${mm[zeptal]}" -v b="${mm[nsis]}" 'BEGIN { print (a <= b) }'))"
