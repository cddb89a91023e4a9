// The install run: from the header line to the stored log file.
#pragma once
#include <windows.h>

#include "discovery/simulator_table.h"
#include "install/install_target.h"

extern const char installerVersion[];   // "3.999"

// Run-wide state, alive for one install run.
struct InstallRunState {
    bool isWindows6OrLater;
    FILETIME fixedFileTime;
    char pathSlot[kSimulatorRows][MAX_PATH];
    unsigned foundMask;
    int folderLengths[kSimulatorRows];
    bool locatedByHand;          // the one installation came from the open dialog, not the registry
    char workingPath[MAX_PATH];
    InstallOutcome outcome;      // of the installation processed last
};
extern InstallRunState installRun;

void RunInstall();
bool ProbeAdminRights();

// 2012-02-10 03:19:39.000 UTC, the time every payload file receives.
FILETIME MakeFixedFileTime();
bool QueryIsWindows6OrLater();

// Fills a target for a row whose folder already stands in installRun.workingPath.
void BeginTarget(InstallTarget& target, int row);

// Back to the state at the start of a run; for tests.
void ResetInstallRun();
