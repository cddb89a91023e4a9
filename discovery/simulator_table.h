// The simulator kinds that the installer knows, and their discovery through the registry.
#pragma once
#include <windows.h>

struct SimulatorEntry {
    const char* label;
    const char* registryKey;
    const char* valueName;
};

enum { kSimulatorRows = 8, kUnknownRow = 7 };
extern const SimulatorEntry SimulatorTable[kSimulatorRows];

// Registry discovery of rows 0 to 6 under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER.
void FindSimulators(char (*pathSlot)[MAX_PATH], unsigned* foundMask);
