// What each stage of an installation receives from the install run.
#pragma once
#include <windows.h>

enum InstallOutcome {
    OutcomeNotPlaced = 0,          // the module was not placed (or the folder was empty)
    OutcomePlaced = 1,             // this installer's module was placed and, so far, verified
    OutcomeKeptOrUnverified = -1,  // a later module was kept, or the module in place failed its check
};

struct InstallTarget {
    int row;                   // SimulatorTable row
    const char* label;         // the row's label, for the report boxes
    // The run's shared path buffer. It starts each stage as the simulator folder (no final
    // backslash, folderLength characters); stages build their paths in it behind the folder.
    char* workingPath;
    int folderLength;
    char modulePath[MAX_PATH];     // <folder>\Modules\ZEPTAL.DLL once placed or kept
    InstallOutcome outcome;
    HGLOBAL lastResource;          // the payload resource loaded last
    const FILETIME* fixedFileTime; // every payload file's three times
    bool isWindows6OrLater;        // Modules gets the Users grant, and the module its own protection
};

// workingPath := the target's folder followed by tail; false (the folder alone) when it would
// not fit.
bool BuildTargetPath(InstallTarget& target, const char* tail);
