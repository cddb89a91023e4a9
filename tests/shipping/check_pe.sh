#!/usr/bin/env bash
# The PE headers of the shipping installer: a 32-bit x86 Windows GUI program that Windows XP
# accepts, with no link time stamp (reproducible), DEP and ASLR on, and signed.
#   check_pe.sh <Install_ZEPTAL.exe>
. "$(dirname "$0")/shipping_lib.sh"
exe=$1
need_file "$exe"

pe=$(u32 "$exe" 60)
[ "$(od -An -c -j "$pe" -N 4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || { echo "FAIL: no PE signature" >&2; exit 1; }
coff=$((pe + 4)) opt=$((pe + 24))

machine=$(u16 "$exe" "$coff")
check "machine i386 (0x14c), found $(printf 0x%x "$machine")" [ "$machine" = 332 ]
stamp=$(u32 "$exe" $((coff + 4)))
check "link time stamp 0, found $stamp" [ "$stamp" = 0 ]
characteristics=$(u16 "$exe" $((coff + 18)))
check "executable image, 32-bit words, not a DLL" \
    [ $((characteristics & 0x2)) -ne 0 -a $((characteristics & 0x100)) -ne 0 -a $((characteristics & 0x2000)) -eq 0 ]

magic=$(u16 "$exe" "$opt")
check "PE32 optional header (0x10b), found $(printf 0x%x "$magic")" [ "$magic" = 267 ]
subsystem=$(u16 "$exe" $((opt + 68)))
check "Windows GUI subsystem (2), found $subsystem" [ "$subsystem" = 2 ]
# Windows XP refuses to start a program whose subsystem version is above its own, 5.1.
ss_major=$(u16 "$exe" $((opt + 48))) ss_minor=$(u16 "$exe" $((opt + 50)))
check "subsystem version $ss_major.$ss_minor at most 5.1" \
    [ "$ss_major" -lt 5 -o \( "$ss_major" -eq 5 -a "$ss_minor" -le 1 \) ]
os_major=$(u16 "$exe" $((opt + 40))) os_minor=$(u16 "$exe" $((opt + 42)))
check "operating system version $os_major.$os_minor at most 5.1" \
    [ "$os_major" -lt 5 -o \( "$os_major" -eq 5 -a "$os_minor" -le 1 \) ]
dll_characteristics=$(u16 "$exe" $((opt + 70)))
check "DEP (NX_COMPAT) and ASLR (DYNAMIC_BASE) requested, found $(printf 0x%x "$dll_characteristics")" \
    [ $((dll_characteristics & 0x100)) -ne 0 -a $((dll_characteristics & 0x40)) -ne 0 ]

# Data directories: index, size (bytes 4 to 8 of the entry).
directory_size() { u32 "$exe" $((opt + 96 + 8 * $1 + 4)); }
check "no export directory" [ "$(directory_size 0)" = 0 ]
check "base relocations kept (ASLR needs them)" [ "$(directory_size 5)" != 0 ]
check "signature present (security directory)" [ "$(directory_size 4)" != 0 ]
check "no debug directory (no build id)" [ "$(directory_size 6)" = 0 ]
check "no bound imports" [ "$(directory_size 11)" = 0 ]
finish
