#include "install/install_run.h"

#include <string.h>

#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "placement/placement.h"
#include "shell/shell.h"
#include "signature/signature_check.h"
#include "zeptal_config.h"

const char installerVersion[] = ZEPTAL_INSTALLER_VERSION;

InstallRunState installRun;

namespace {

const char kSeparator[] = "===========================================================\r\n";
const char kEndLine[] = "\r\n*************** End of Install Log ***************\r\n";
const char kProbeKey[] = "Software\\Tessmor\\{5C3E9A10-7B42-4D1E-9F03-2A6B8C4D7E51}";
const char kLogFileTail[] = "\\Modules\\ZEPTAL Install.log";
const char kPrivilegeReport[] =
    "Please re-run the Installer in your Administrator account\rand using \"Run As Administrator\"\r"
    "(a right-click option).\r\rAlso see this helpful Web page:\r\t\t\t\t\t " ZEPTAL_HELP_URL;

// out := the first length characters of folder followed by tail; false when that would not fit.
bool JoinPath(char* out, const char* folder, int length, const char* tail) {
    size_t tailLength = strlen(tail);
    if (length < 0 || (size_t)length + tailLength >= MAX_PATH) return false;
    if (out != folder) memmove(out, folder, (size_t)length);
    memcpy(out + length, tail, tailLength + 1);
    return true;
}

void Log(const char* line) {
    AppendLog("%s", line);
    RefreshLogView();
}

void StoreLogFiles() {
    int first = 0;
    while (first < kSimulatorRows && !(installRun.foundMask & (1u << first))) ++first;
    if (first >= kSimulatorRows) return;

    char logPath[MAX_PATH];
    if (installRun.folderLengths[first] <= 0 ||
        !JoinPath(logPath, installRun.pathSlot[first], installRun.folderLengths[first], kLogFileTail))
        return;
    if (!WriteLogFile(logPath)) return;

    for (int row = first + 1; row < kUnknownRow; ++row) {
        char copyPath[MAX_PATH];
        if ((installRun.foundMask & (1u << row)) && installRun.folderLengths[row] > 0 &&
            JoinPath(copyPath, installRun.pathSlot[row], installRun.folderLengths[row], kLogFileTail))
            CopyFileA(logPath, copyPath, FALSE);
    }
}

void InstallInto(int row, InstallTarget& target) {
    const SimulatorEntry& entry = SimulatorTable[row];
    target.outcome = OutcomeNotPlaced;
    Log(kSeparator);
    AppendLog("\r\nINSTALLATION FOR %s:\r\n", entry.label);
    RefreshLogView();

    if (installRun.manualMarker < 0) {
        RepairSimulatorRegistry(row, installRun.pathSlot[row]);
    } else {
        AppendLog("%s=\"%s\"\r\n", entry.valueName, installRun.pathSlot[row]);
        RefreshLogView();
    }

    memcpy(installRun.workingPath, installRun.pathSlot[row], MAX_PATH);
    installRun.workingPath[MAX_PATH - 1] = '\0';
    if (installRun.workingPath[0] != '\0') {
        SetCurrentDirectoryA(installRun.workingPath);
        BeginTarget(target, row);
        installRun.folderLengths[row] = target.folderLength;

        PlacementResult placed = PlaceModule(target);
        if (placed != Failed) {
            target.outcome = placed == Placed ? OutcomePlaced : OutcomeKeptOrUnverified;
            if (installRun.isWindows6OrLater) GrantModulesAccess(target);
            InstallDocuments(target);
            CheckInstalledModule(target);
        }
    }
    installRun.outcome = target.outcome;

    if (target.lastResource) FreeResource(target.lastResource);

    if (installRun.outcome > 0) {
        char text[256];
        wsprintfA(text,
                  "ZEPTAL.DLL version %s\rInstalled into %s okay!\r\rPlease see the \"ZEPTAL User Guide\"\r"
                  "file. It is in the FS Modules folder.",
                  installerVersion, entry.label);
        ShowReport(text, 0, entry.label);
    }
}

}  // namespace

FILETIME MakeFixedFileTime() {
    SYSTEMTIME time = {};
    time.wYear = 2012;
    time.wMonth = 2;
    time.wDay = 10;
    time.wHour = 3;
    time.wMinute = 19;
    time.wSecond = 39;
    FILETIME result = {};
    SystemTimeToFileTime(&time, &result);
    return result;
}

bool QueryIsWindows6OrLater() {
    // The EX record has the 156 bytes that the size announces.
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return false;
    return version.dwMajorVersion > 5;
}

void BeginTarget(InstallTarget& target, int row) {
    target.row = row;
    target.label = SimulatorTable[row].label;
    target.folder = installRun.workingPath;
    int length = (int)strlen(installRun.workingPath);
    if (length > 0 && installRun.workingPath[length - 1] == '\\') installRun.workingPath[--length] = '\0';
    target.folderLength = length;
    target.modulePath[0] = '\0';
    target.outcome = OutcomeNotPlaced;
}

bool BuildTargetPath(InstallTarget& target, const char* tail) {
    target.folder[target.folderLength] = '\0';
    return JoinPath(target.folder, target.folder, target.folderLength, tail);
}

void ResetInstallRun() {
    memset(&installRun, 0, sizeof installRun);
}

bool ProbeAdminRights() {
    HKEY key = NULL;
    DWORD disposition = 0;
    bool created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, NULL, &key, &disposition) == ERROR_SUCCESS;
    bool written = false;
    bool noHandle = false;
    if (created && key) {
        static const char kValue[] = "InstallCheck2";
        written = RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE*)kValue, sizeof kValue) == ERROR_SUCCESS;
        RegDeleteKeyA(key, "");
        RegCloseKey(key);
    } else if (created) {
        noHandle = true;
    }
    DWORD lastError = GetLastError();
    if (written) return true;

    if (diagnosticMode) {
        AppendLog("\r\nAdministrator Rights check failed: Error1=%d [%08X], Error2=%d [%08X]", (int)created,
                  (unsigned)created, (int)written, (unsigned)written);
        RefreshLogView();
        AppendLog("\r\n   and LastError=%d [%08X]%s", (int)lastError, (unsigned)lastError, noHandle ? " (no handle)" : "");
    } else {
        AppendLog("\r\nThe program doesn't have sufficient privileges to complete the installation!");
    }
    RefreshLogView();
    Log(kEndLine);
    ShowReport(kPrivilegeReport, 101, NULL);
    return false;
}

void RunInstall() {
    installRun.isWindows6OrLater = QueryIsWindows6OrLater();
    StartLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", installerVersion);
    RefreshLogView();
    installRun.fixedFileTime = MakeFixedFileTime();
    if (!ProbeAdminRights()) return;

    FindSimulators(installRun.pathSlot, &installRun.foundMask);
    if (installRun.foundMask == 0 && !LocateSimulatorManually()) return;

    InstallTarget target = {};
    for (int row = 0; row < kSimulatorRows; ++row)
        if (installRun.foundMask & (1u << row)) InstallInto(row, target);

    Log(kSeparator);
    if (installRun.outcome != OutcomeNotPlaced) Log("\r\nAll installer tasks completed okay!\r\n");
    Log(kEndLine);
    StoreLogFiles();
}
