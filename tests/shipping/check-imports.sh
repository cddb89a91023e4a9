#!/usr/bin/env bash
# The shipped Install_ZEPTAL.exe, read from its file: a 32-bit GUI program that needs nothing but
# DLLs every Windows has since XP, imports no function XP lacks, and links the two functions that
# must be looked up at run time (WinVerifyTrustEx, ConvertStringSidToSidA) nowhere.
# usage: check-imports.sh <objdump> <Install_ZEPTAL.exe>
set -u
objdump="$1" exe="$2"
dump="$("$objdump" -p "$exe")" || { echo "cannot read $exe"; exit 1; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }

grep -q '^Magic[[:space:]]*010b' <<<"$dump" || bad "not a PE32 (32-bit) image"
grep -q '^Subsystem[[:space:]]*00000002' <<<"$dump" || bad "not a Windows GUI program"

dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)"
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll comdlg32.dll comctl32.dll shell32.dll
          version.dll crypt32.dll msvcrt.dll "
for d in $dlls; do
    [[ "$allowed" == *" $d "* ]] || bad "imports $d"
done

# Functions of the Windows versions after XP that a mingw build can pull in unnoticed.
imports="$(awk '/DLL Name:/ {in_dll=1} in_dll && NF>=3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$dump" | sort -u)"
for f in GetTickCount64 InitializeCriticalSectionEx InitOnceExecuteOnce InitOnceBeginInitialize \
         AcquireSRWLockExclusive AcquireSRWLockShared InitializeSRWLock InitializeConditionVariable \
         SleepConditionVariableCS WakeAllConditionVariable FlsAlloc FlsGetValue FlsSetValue FlsFree \
         SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory GetFileInformationByHandleEx \
         CreateSymbolicLinkA CreateSymbolicLinkW RegDeleteTreeA RegGetValueA RegSetKeyValueA \
         GetErrorMode SetThreadErrorMode QueryFullProcessImageNameA GetLocaleInfoEx CompareStringEx \
         LCMapStringEx GetUserDefaultLocaleName CreateEventExW CreateMutexExW \
         WinVerifyTrustEx ConvertStringSidToSidA; do
    grep -qx "$f" <<<"$imports" && bad "imports $f"
done

if [ $fail -eq 0 ]; then
    echo "imports of $(basename "$exe"): $(echo $dlls)"
    echo "1 passed, 0 failed"
fi
exit $fail
