// The install run: from the header line to the stored log file.
#pragma once
#include <windows.h>

extern const char installerVersion[];   // "3.999"

enum InstallOutcome { OutcomeNotPlaced = 0, OutcomePlaced = 1, OutcomeKeptOrUnverified = -1 };

// What each stage receives for one installation.
struct InstallTarget {
    int row;                 // SimulatorTable row
    const char* label;       // the row's label
    char* folder;            // the shared workingPath buffer: the simulator folder, no final backslash
    int folderLength;
    char modulePath[MAX_PATH];
    int outcome;             // InstallOutcome
    HGLOBAL lastResource;    // the payload resource loaded last
};

// Run-wide state, alive for one install run.
struct InstallRunState {
    bool isWindows6OrLater;
    FILETIME fixedFileTime;
    char pathSlot[8][MAX_PATH];
    unsigned foundMask;
    int folderLengths[8];
    int manualMarker;
    char workingPath[MAX_PATH];
    int outcome;
};
extern InstallRunState installRun;

void RunInstall();
bool ProbeAdminRights();

// 2012-02-10 03:19:39.000 UTC, the time every payload file receives.
FILETIME MakeFixedFileTime();
bool QueryIsWindows6OrLater();

// Fills a target for a row whose folder already stands in installRun.workingPath.
void BeginTarget(InstallTarget& target, int row);

// Cuts workingPath back to the target's folder and appends tail; false when it would not fit.
bool BuildTargetPath(InstallTarget& target, const char* tail);

// Back to the state at the start of a run; for tests.
void ResetInstallRun();
