#!/usr/bin/env bash
# Module placement benchmark: PlaceModule of a 64 MiB module against CopyFileA of the same file,
# and the placing process's peak memory against a process that does not place. Prints figures;
# it is no test and sets no limit of its own beyond reporting the targets (ratio of medians at
# most 1.1; memory growth at most the module's size).
#
#   bench/placement/bench.sh [runs]        runs of each operation, at least 5 (default 15)
#
# Builds, in ZEPTAL_BENCH_BUILD (default build/bench-placement), the project's target place_bench
# (bench/CMakeLists.txt: the product's flags, zeptal_core and the payload resources) for 64-bit
# Windows, in a tree whose payload folder holds the stand-in payload with a 64 MiB module (the
# stand-in ZEPTAL.DLL padded with random bytes); runs it under wine64 in a prefix of its own.
set -eu
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-15}"
[ "$runs" -ge 5 ] || { echo "at least 5 runs" >&2; exit 2; }
build="${ZEPTAL_BENCH_BUILD:-$root/build/bench-placement}"
size=$((64 * 1024 * 1024))
. "$root/scripts/wine-env.sh"
mkdir -p "$build"
log="$build/build.log"
: >"$log"
configure() {   # configure <tree> [cmake options]: an x86_64 Release tree without tests
    local tree=$1
    shift
    cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >>"$log" 2>&1
}
trap 'echo "bench: the build failed, see $log" >&2' ERR

echo "== building (log: $log)"
# The stand-in payload, then the same files with the module padded to 64 MiB.
configure "$build/standins" -DZEPTAL_PAYLOAD_DIR=
cmake --build "$build/standins" --target zeptal_payload_files -j2 >>"$log" 2>&1
stage="$(sed -n 's/^ZEPTAL_PAYLOAD_STAGE_DIR:[A-Z]*=//p' "$build/standins/CMakeCache.txt")"
payload="$build/payload"
mkdir -p "$payload"
for f in "$stage"/*; do
    [ "$(basename "$f")" = ZEPTAL.DLL ] || cmp -s "$f" "$payload/$(basename "$f")" || cp "$f" "$payload/"
done
module="$payload/ZEPTAL.DLL"
if [ ! -f "$module" ] || [ "$(stat -c %s "$module")" -ne "$size" ] || [ "$stage/ZEPTAL.DLL" -nt "$module" ]; then
    cp "$stage/ZEPTAL.DLL" "$module.tmp"
    head -c $((size - $(stat -c %s "$module.tmp"))) /dev/urandom >>"$module.tmp"
    mv "$module.tmp" "$module"
fi
configure "$build/main" -DZEPTAL_PAYLOAD_DIR="$payload"
cmake --build "$build/main" --target place_bench -j2 >>"$log" 2>&1
trap - ERR
exe="$build/main/bench/place_bench.exe"

echo "== prefix"
prefix="$build/prefix"
[ -f "$prefix/system.reg" ] || zeptal_make_prefix "$prefix"
export WINEPREFIX="$prefix"
unset DISPLAY   # no window opens: every report of a successful placement is silent
sim_unix="$prefix/drive_c/zeptal-bench/sim"
rm -rf "$prefix/drive_c/zeptal-bench"
mkdir -p "$sim_unix/Modules" "$prefix/drive_c/zeptal-bench/source"
cp "$module" "$prefix/drive_c/zeptal-bench/source/ZEPTAL.DLL"
sim='C:\zeptal-bench\sim'
source='C:\zeptal-bench\source\ZEPTAL.DLL'
# One wineserver for every run below; it and the prefix's services are ended on every exit.
"$ZEPTAL_WINESERVER" -p >/dev/null 2>&1 </dev/null || true
trap '"$ZEPTAL_WINESERVER" -k >/dev/null 2>&1 || true' EXIT

echo "== time: $runs runs each, alternating, after one untimed round of each"
sync
"$ZEPTAL_WINE" "$exe" time "$sim" "$source" "$runs" </dev/null

echo "== memory: one process that places, one that does not, and a control that copies the module"
echo "   onto the heap before writing it (3 of each, alternating)"
bw=(); bp=(); pw=(); pp=(); br=(); pr=(); cw=(); cp=(); cr=()
# measure <mode>: prints "<peak working set> <peak private bytes> <peak RSS in bytes>"
measure() {
    rm -f "$sim_unix/Modules/"*
    /usr/bin/time -f '%M' -o "$build/rss" "$ZEPTAL_WINE" "$exe" memory "$1" "$sim" >"$build/memory" </dev/null
    echo "$(tr -d '\r' <"$build/memory") $(( $(cat "$build/rss") * 1024 ))"
}
for i in 1 2 3; do
    read -r w p r < <(measure baseline); bw+=("$w"); bp+=("$p"); br+=("$r")
    read -r w p r < <(measure place); pw+=("$w"); pp+=("$p"); pr+=("$r")
    read -r w p r < <(measure copy); cw+=("$w"); cp+=("$p"); cr+=("$r")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
b_w=$(median "${bw[@]}"); p_w=$(median "${pw[@]}")
b_p=$(median "${bp[@]}"); p_p=$(median "${pp[@]}")
b_r=$(median "${br[@]}"); p_r=$(median "${pr[@]}")
c_w=$(median "${cw[@]}"); c_p=$(median "${cp[@]}"); c_r=$(median "${cr[@]}")
growth_w=$((p_w - b_w)); growth_p=$((p_p - b_p)); growth_r=$((p_r - b_r))
printf 'module size                        %s\n' "$(mib $size)"
printf 'peak working set   baseline %s   placing %s   growth %s\n' "$(mib $b_w)" "$(mib $p_w)" "$(mib $growth_w)"
printf 'peak private bytes baseline %s   placing %s   growth %s (Wine counts no heap here: see the control)\n' "$(mib $b_p)" "$(mib $p_p)" "$(mib $growth_p)"
printf 'peak RSS (Unix)    baseline %s   placing %s   growth %s\n' "$(mib $b_r)" "$(mib $p_r)" "$(mib $growth_r)"
printf 'control (heap copy first): growth of working set %s, private bytes %s, RSS %s\n' \
    "$(mib $((c_w - b_w)))" "$(mib $((c_p - b_p)))" "$(mib $((c_r - b_r)))"
worst=$growth_w
[ $growth_p -gt $worst ] && worst=$growth_p
[ $growth_r -gt $worst ] && worst=$growth_r
if [ $worst -le $size ]; then verdict=met; else verdict="NOT MET"; fi
printf 'largest growth %s against the module size %s (target: growth <= module size): %s\n' \
    "$(mib $worst)" "$(mib $size)" "$verdict"
