/*
 * Asks the user, through the open-file dialog, for the simulator's executable when registry
 * discovery found nothing. It files the chosen path under a table row by substring rules and
 * stores that file's folder in the row's slot. It can also point a row's registry value under
 * HKEY_LOCAL_MACHINE at a folder once the user agrees in a message box. The dialog record and the
 * caller's buffer persist between displays, so a rejected choice comes back as the starting name.
 */
#include <windows.h>
#include <commdlg.h>
#include <string.h>

#include "discovery/manual_location.h"

#include "base/owned.h"
#include "base/path.h"
#include "base/system_library.h"
#include "install/install_log.h"

#ifndef _WIN64
static_assert(sizeof(OPENFILENAMEA) == 88, "the open dialog's record has the Windows 2000 size");
#endif

namespace {

// One rule holds up to three substrings, with NULL for an unused place, and the row that any of
// them selects.
struct PathRule {
    const char* substrings[3];
    int row;
};

// Tried in this order; within a rule the substrings in their order; case-sensitive.
const PathRule kPathRules[] = {
    {{"FS9", "fs9", "2004"}, 0},
    {{"2002", "FS8", "fs8"}, 2},
    {{"2000", "FS7", "fs7"}, 3},
    {{"CFS2", "cfs2", NULL}, 5},
    {{"CFS", "cfs", NULL}, 6},
};

}  // namespace

// The first matching substring wins, which is why CFS2 is tested before CFS, its own prefix. For
// example, "D:\Sim\fs9.exe" matches "fs9" of the first rule and gives row 0. A path that matches
// nothing gets kUnknownRow.
int ClassifySimulatorPath(const char* path) {
    for (const PathRule& rule : kPathRules)
        for (const char* substring : rule.substrings)
            if (substring && strstr(path, substring)) return rule.row;
    return kUnknownRow;
}

bool LocateSimulatorManually(char (*pathSlot)[MAX_PATH], unsigned* foundMask, char* dialogPath) {
    // One record for every display: what the user chose last (the filter among it) stays.
    OPENFILENAMEA dialog = {};
    char* path = dialogPath;
    // Loops until a row bit is set. A choice whose name holds neither ".exe" nor ".EXE" shows the
    // dialog again, because the test is case-sensitive.
    while (*foundMask == 0) {
        LogLine("... NOT found! Asking user to find the .EXE instead ...\r\n");
        InitCommonControlsFromSystem();

        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = NULL;
        dialog.lpstrFilter = "Program files (.EXE)\0*.EXE\0All files\0*.*\0";
        dialog.lpstrFile = path;
        // One byte short of the buffer, so the terminator written after the dialog always lands
        // inside it.
        dialog.nMaxFile = MAX_PATH - 1;
        dialog.lpstrInitialDir = NULL;
        dialog.lpstrTitle = "FS2004 not found! Please locate and 'open' FS9.EXE:";
        dialog.Flags = OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        dialog.lpstrDefExt = "exe";
        if (!GetOpenFileNameA(&dialog)) {
            LogLine("User aborted attempt to find FS. Installation failed.\r\n");
            return false;
        }
        path[MAX_PATH - 1] = '\0';
        if (!strstr(path, ".exe") && !strstr(path, ".EXE")) continue;

        int row = ClassifySimulatorPath(path);
        *foundMask = 1u << row;
        // By characters: in a double-byte code page a trail byte may be 0x5C.
        char* lastBackslash = LastBackslash(path);
        // Cuts the file name off and keeps the folder, which is at most MAX_PATH - 1 bytes and so
        // fits the row's slot.
        if (lastBackslash) *lastBackslash = '\0';
        LogLine("User identified path:\r\n   \"%s\"\r\n", path);
        memcpy(pathSlot[row], path, strlen(path) + 1);
    }
    return true;
}

void RepairSimulatorRegistry(int row, const char* folder) {
    const SimulatorEntry& entry = SimulatorTable[row];
    // A kind without a registry entry has nothing to repair; never write at the root of the hive.
    if (entry.registryKey[0] == '\0') return;

    char prompt[512];
    wsprintfA(prompt,
              "Although ZEPTAL is installed,\ryour registry is pointing to the\rwrong place for this %s installation."
              "\r\rNow we know where it should point,\rthis problem can be corrected quite\reasily. would you like "
              "this done\rfor you, now?",
              entry.label);
    if (MessageBoxA(NULL, prompt, "ZEPTAL Installer for FS9 and earlier", MB_YESNO | MB_ICONQUESTION) != IDYES) return;

    OwnedKey key;
    HKEY opened = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.registryKey, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
        // When the key cannot be opened for writing, it is created instead; the value is stored
        // with its terminating zero counted in the size.
        opened = NULL;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, entry.registryKey, &opened) != ERROR_SUCCESS) return;
    }
    key.h = opened;
    RegSetValueExA(key.h, entry.valueName, 0, REG_SZ, (const BYTE*)folder, (DWORD)strlen(folder) + 1);
}
