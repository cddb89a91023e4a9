#!/usr/bin/env bash
# The import table of the shipping installer: only DLLs that Windows always takes from its system
# folder, only the functions in imports.txt, nothing Windows XP lacks, nothing by ordinal, no
# delay-loaded DLL.
#   check_imports.sh <objdump> <Install_ZEPTAL.exe> <imports.txt>
. "$(dirname "$0")/shipping_lib.sh"
objdump=$1 exe=$2 allowlist=$3
need_file "$exe"

allowed_dlls="ADVAPI32.DLL COMDLG32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL"

# Functions that came with Windows Vista or later (or only with 64-bit XP / Server 2003), of the
# kind that a toolchain update or a careless call brings in. Anything here must be looked up at
# run time instead.
newer_than_xp="
KERNEL32.DLL!GetTickCount64 KERNEL32.DLL!SetDefaultDllDirectories KERNEL32.DLL!AddDllDirectory
KERNEL32.DLL!RemoveDllDirectory KERNEL32.DLL!InitializeSRWLock KERNEL32.DLL!AcquireSRWLockExclusive
KERNEL32.DLL!AcquireSRWLockShared KERNEL32.DLL!ReleaseSRWLockExclusive KERNEL32.DLL!ReleaseSRWLockShared
KERNEL32.DLL!InitializeConditionVariable KERNEL32.DLL!SleepConditionVariableCS
KERNEL32.DLL!SleepConditionVariableSRW KERNEL32.DLL!WakeConditionVariable
KERNEL32.DLL!WakeAllConditionVariable KERNEL32.DLL!InitOnceExecuteOnce
KERNEL32.DLL!InitOnceBeginInitialize KERNEL32.DLL!InitOnceComplete
KERNEL32.DLL!InitializeCriticalSectionEx KERNEL32.DLL!CreateEventExA KERNEL32.DLL!CreateEventExW
KERNEL32.DLL!CreateMutexExA KERNEL32.DLL!CreateMutexExW KERNEL32.DLL!FlsAlloc KERNEL32.DLL!FlsFree
KERNEL32.DLL!FlsGetValue KERNEL32.DLL!FlsSetValue KERNEL32.DLL!GetFinalPathNameByHandleA
KERNEL32.DLL!GetFinalPathNameByHandleW KERNEL32.DLL!CreateSymbolicLinkA KERNEL32.DLL!CreateSymbolicLinkW
KERNEL32.DLL!GetFileInformationByHandleEx KERNEL32.DLL!SetFileInformationByHandle
KERNEL32.DLL!CancelIoEx KERNEL32.DLL!QueryFullProcessImageNameA KERNEL32.DLL!QueryFullProcessImageNameW
KERNEL32.DLL!GetErrorMode KERNEL32.DLL!GetLocaleInfoEx KERNEL32.DLL!LCMapStringEx
KERNEL32.DLL!CompareStringEx KERNEL32.DLL!GetUserDefaultLocaleName
KERNEL32.DLL!GetSystemTimePreciseAsFileTime KERNEL32.DLL!GetCurrentProcessorNumber
KERNEL32.DLL!GetProductInfo KERNEL32.DLL!GetThreadId KERNEL32.DLL!Wow64DisableWow64FsRedirection
KERNEL32.DLL!Wow64RevertWow64FsRedirection KERNEL32.DLL!GetLogicalProcessorInformation
KERNEL32.DLL!CreateRemoteThreadEx KERNEL32.DLL!K32GetModuleFileNameExA
ADVAPI32.DLL!RegGetValueA ADVAPI32.DLL!RegGetValueW ADVAPI32.DLL!RegDeleteTreeA
ADVAPI32.DLL!RegDeleteTreeW ADVAPI32.DLL!RegSetKeyValueA ADVAPI32.DLL!RegCopyTreeA
ADVAPI32.DLL!RegDeleteKeyExA ADVAPI32.DLL!RegDeleteKeyExW ADVAPI32.DLL!RegLoadMUIStringA
ADVAPI32.DLL!EventRegister ADVAPI32.DLL!EventWrite ADVAPI32.DLL!AddMandatoryAce
USER32.DLL!SetProcessDPIAware USER32.DLL!ChangeWindowMessageFilter USER32.DLL!ChangeWindowMessageFilterEx
USER32.DLL!GetDpiForWindow USER32.DLL!SetProcessDpiAwarenessContext USER32.DLL!ShutdownBlockReasonCreate
USER32.DLL!AddClipboardFormatListener
SHELL32.DLL!SHGetKnownFolderPath SHELL32.DLL!SHCreateItemFromParsingName SHELL32.DLL!SHGetStockIconInfo
MSVCRT.DLL!_vsnprintf_s MSVCRT.DLL!sprintf_s MSVCRT.DLL!strcpy_s MSVCRT.DLL!strcat_s
MSVCRT.DLL!memcpy_s MSVCRT.DLL!_get_errno MSVCRT.DLL!_set_errno MSVCRT.DLL!_localtime64_s
"

# "<DLL>!<function>" per import, DLL names in capitals (Windows compares them without case);
# "<DLL>!#ordinal" for an import by ordinal.
imports=$("$objdump" -p "$exe" | awk '
    /^\tDLL Name: / { dll = toupper($3); next }
    /^\tvma:/       { next }
    /^$/            { if (dll != "" && seen) dll = ""; seen = 0; next }
    dll != "" && /^\t[0-9a-f]+\t/ {
        seen = 1
        if (NF >= 3) print dll "!" $3; else print dll "!#" $2
    }' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import table read from $exe" >&2; exit 1; }

dlls=$(printf '%s\n' "$imports" | cut -d'!' -f1 | sort -u)
for dll in $dlls; do
    case " $allowed_dlls " in
        *" $dll "*) pass "imports $dll" ;;
        *) fail "imports $dll, which Windows does not always take from its system folder (load it with LoadSystemLibrary)" ;;
    esac
done

ordinals=$(printf '%s\n' "$imports" | grep '!#' || true)
[ -z "$ordinals" ] && pass "no import by ordinal" || fail "imports by ordinal: $(echo $ordinals)"

listed=$(grep -v '^\s*\(#.*\)\?$' "$allowlist" | tr -d '\r' | awk '{print toupper(substr($1, 1, index($1, "!") - 1)) substr($1, index($1, "!"))}' | sort -u)
unlisted=$(comm -23 <(printf '%s\n' "$imports") <(printf '%s\n' "$listed"))
if [ -z "$unlisted" ]; then
    pass "every imported function is in $(basename "$allowlist") ($(printf '%s\n' "$imports" | wc -l) imports)"
else
    fail "imports not in $(basename "$allowlist"); check that Windows XP has them, then add them there:"
    printf '    %s\n' $unlisted >&2
fi
stale=$(comm -13 <(printf '%s\n' "$imports") <(printf '%s\n' "$listed"))
[ -n "$stale" ] && echo "note: listed but no longer imported: $(echo $stale)"

before=$failures
for entry in $newer_than_xp; do
    if printf '%s\n' "$imports" | grep -qxF "$entry"; then fail "imports $entry, which Windows XP lacks"; fi
    if printf '%s\n' "$listed" | grep -qxF "$entry"; then
        fail "$(basename "$allowlist") lists $entry, which Windows XP lacks"
    fi
done
[ "$failures" -eq "$before" ] && pass "no import and no listed function that Windows XP lacks"

# A delay-loaded DLL would be loaded by name at its first call, past every rule above.
delay=$("$objdump" -p "$exe" | awk '/^Entry d /{print $3 $4}')
[ "$delay" = "0000000000000000" ] && pass "no delay-load imports" || fail "delay-load import directory present ($delay)"
finish
