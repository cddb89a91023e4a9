// Manual location through the open dialog, and the repair of the located simulator's registry entry.
#pragma once
#include <windows.h>

#include "discovery/simulator_table.h"

// Asks the user for the simulator's executable until one is accepted (true: exactly one bit of
// foundMask set and its slot holding the folder) or the dialog is cancelled (false). dialogPath,
// MAX_PATH bytes, is the dialog's file-name buffer.
bool LocateSimulatorManually(char (*pathSlot)[MAX_PATH], unsigned* foundMask, char* dialogPath);
// The row of the simulator kind that an executable's full path names.
int ClassifySimulatorPath(const char* path);
// Offers to point the row's registry entry at folder, and writes it on the user's consent.
void RepairSimulatorRegistry(int row, const char* folder);
