#pragma once

struct SimulatorEntry {
    const char* label;
    const char* registryKey;
    const char* valueName;
};

enum { kSimulatorRows = 8, kUnknownRow = 7 };
extern const SimulatorEntry SimulatorTable[kSimulatorRows];

// Registry discovery of rows 0 to 6 under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER.
void FindSimulators(char (*pathSlot)[260], unsigned* foundMask);

// Manual location through the open dialog; false when the user cancelled.
bool LocateSimulatorManually();
int ClassifySimulatorPath(const char* path);
void RepairSimulatorRegistry(int row, const char* folder);
