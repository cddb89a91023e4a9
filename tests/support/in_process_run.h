// A whole install run in this process, from its start: empty log, no report, no flags, the
// payloads of this executable; the simulators' registry keys removed before and after; the
// current folder, which the run changes, restored at the end. Declare it after the ScratchFolder
// of the run's folders, so that it ends first.
#pragma once
#include <windows.h>

#include <string>

#include "base/process_flags.h"
#include "install/install_log.h"
#include "install/install_run.h"
#include "tests/discovery/simulator_registry.h"

struct InProcessRun {
    SimulatorRegistry registry;
    char folder[MAX_PATH];
    explicit InProcessRun(bool silent = false) {
        GetCurrentDirectoryA(MAX_PATH, folder);
        ResetInstallLog();
        ResetInstallRun();
        silentMode = silent;
        diagnosticMode = false;
        appInstance = GetModuleHandleA(NULL);
    }
    ~InProcessRun() {
        SetCurrentDirectoryA(folder);
        silentMode = false;
    }
    // The install log as it stands.
    static std::string Log() { return std::string(installLog.text, (size_t)installLog.length); }
    InProcessRun(const InProcessRun&) = delete;
    InProcessRun& operator=(const InProcessRun&) = delete;
};
