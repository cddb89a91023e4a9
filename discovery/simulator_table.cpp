#include "discovery/simulator_table.h"

#include <windows.h>

#include "install/install_log.h"
#include "base/owned.h"

const SimulatorEntry SimulatorTable[kSimulatorRows] = {
    {"FS9.1", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.1", "EXE Path"},
    {"FS9", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0", "EXE Path"},
    {"FS8", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0", "EXE Path"},
    {"FS7", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\7.0", "path"},
    {"FS6.1", "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\6.1", "InstallDir"},
    {"CFS2", "SOFTWARE\\Microsoft\\Microsoft Games\\Combat Flight Simulator\\2.0", "InstalledTo"},
    {"CFS1", "SOFTWARE\\Microsoft\\Microsoft Games\\Combat Flight Simulator\\1.00", "InstalledTo"},
    {"Unknown", "", ""},
};

namespace {

// Reads the row's value into the slot. A text stored without its terminating zero is terminated
// inside the slot; one that fills all 260 bytes without a zero does not fit and counts as failed.
bool ReadFolderValue(HKEY key, const char* valueName, char* slot) {
    DWORD size = MAX_PATH;
    if (RegQueryValueExA(key, valueName, NULL, NULL, (LPBYTE)slot, &size) != ERROR_SUCCESS) return false;
    if (size == 0) {
        slot[0] = '\0';
    } else if (slot[size - 1] != '\0') {
        if (size >= MAX_PATH) return false;
        slot[size] = '\0';
    }
    return true;
}

// Opens the row's key under root, reads the folder into the slot and closes the key again.
bool ReadFolder(HKEY root, const SimulatorEntry& entry, char* slot) {
    OwnedKey key;
    HKEY opened = NULL;
    if (RegOpenKeyExA(root, entry.registryKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    key.h = opened;
    return ReadFolderValue(key.h, entry.valueName, slot);
}

}  // namespace

void FindSimulators(char (*pathSlot)[MAX_PATH], unsigned* foundMask) {
    for (int row = 0; row < kUnknownRow; ++row) {
        const SimulatorEntry& entry = SimulatorTable[row];
        LogLine("Looking in registry for %s install path:\r\n     HKEY_LOCAL_MACHINE\\%s\r\n     Parameter\"%s\"\r\n",
                entry.label, entry.registryKey, entry.valueName);

        if (!ReadFolder(HKEY_LOCAL_MACHINE, entry, pathSlot[row])) {
            LogLine("Not there, so looking in:\r\n     HKEY_CURRENT_USER\\%s\r\n     Parameter\"%s\"\r\n",
                    entry.registryKey, entry.valueName);
            if (!ReadFolder(HKEY_CURRENT_USER, entry, pathSlot[row])) {
                LogLine("... NOT found! ...\r\n");
                continue;
            }
        }
        if (GetFileAttributesA(pathSlot[row]) != INVALID_FILE_ATTRIBUTES) {
            LogLine("... >>>  OK! FOUND %s!  <<< ...\r\n", entry.label);
            *foundMask |= 1u << row;
        }
    }
}
