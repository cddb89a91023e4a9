/*
 * Runs one installation from start to stored log. It restarts the log, probes write access under
 * HKEY_LOCAL_MACHINE, and finds folders through the registry or else the open dialog. It then
 * installs into each found row in table order and saves the log under the first found row's
 * Modules folder, with copies for the others. Run-wide state lives in installRun, whose
 * workingPath is first the dialog's buffer and then every stage's path buffer. StoreLogFiles needs
 * the folder lengths that InstallInto records, so it runs last.
 */
#include "install/install_run.h"

#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/process_flags.h"
#include "base/whole_file.h"
#include "discovery/manual_location.h"
#include "discovery/simulator_table.h"
#include "install/install_log.h"
#include "placement/placement.h"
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

// <folder of row>\Modules\ZEPTAL Install.log into path; false when it would not fit, or when
// Modules is a link, through which nothing is written.
bool LogFilePath(int row, char* path) {
    // This is zero for a row that InstallInto never reached or whose folder was empty, and such a
    // row gets no log.
    int length = installRun.folderLengths[row];
    if (length <= 0 || !JoinPath(path, installRun.pathSlot[row], length, "\\Modules")) return false;
    if (IsLinkOrAlias(InspectName(path))) return false;
    return JoinPath(path, installRun.pathSlot[row], length, kLogFileTail);
}

void StoreLogFiles() {
    int first = 0;
    while (first < kSimulatorRows && !(installRun.foundMask & (1u << first))) ++first;
    if (first >= kSimulatorRows) return;

    char logPath[MAX_PATH];
    // When the first file cannot be written, no other row gets a copy either.
    if (!LogFilePath(first, logPath) || !WriteLogFile(logPath)) return;

    // The copies hold the same bytes, each written whole in the same way (a copy of the file
    // would write through a link that stands in a copy's place).
    for (int row = first + 1; row < kUnknownRow; ++row) {
        char copyPath[MAX_PATH];
        if ((installRun.foundMask & (1u << row)) && LogFilePath(row, copyPath)) WriteLogFile(copyPath);
    }
}

void InstallInto(int row, InstallTarget& target) {
    const SimulatorEntry& entry = SimulatorTable[row];
    target.outcome = OutcomeNotPlaced;
    LogLine("%s", kSeparator);
    LogLine("\r\nINSTALLATION FOR %s:\r\n", entry.label);

    // Only a run located by hand offers the registry repair, for the one row that the dialog
    // chose.
    if (installRun.locatedByHand)
        RepairSimulatorRegistry(row, installRun.pathSlot[row]);
    else
        LogLine("%s=\"%s\"\r\n", entry.valueName, installRun.pathSlot[row]);

    // Every stage and the dialog share workingPath, so each row starts by copying its own folder
    // back in.
    memcpy(installRun.workingPath, installRun.pathSlot[row], MAX_PATH);
    installRun.workingPath[MAX_PATH - 1] = '\0';
    if (installRun.workingPath[0] != '\0') {
        SetCurrentDirectoryA(installRun.workingPath);
        BeginTarget(target, row);
        installRun.folderLengths[row] = target.folderLength;

        PlacementResult placed = PlaceModule(target);
        if (placed != PlacementResult::Failed) {
            // Failed skips the remaining stages and leaves OutcomeNotPlaced; any result other than
            // Placed counts as kept or unverified.
            target.outcome = placed == PlacementResult::Placed ? OutcomePlaced : OutcomeKeptOrUnverified;
            if (installRun.isWindows6OrLater) GrantModulesAccess(target);
            InstallDocuments(target);
            CheckInstalledModule(target);
        }
    }
    installRun.outcome = target.outcome;

    if (target.lastResource) FreeResource(target.lastResource);

    // Only OutcomePlaced (1) gets the success box. Code 0 makes it an information box, which
    // silent mode suppresses.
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

// SystemTimeToFileTime applies no time-zone conversion, so the stamp is the same on every machine.
// If the conversion fails, the zeroed result is returned.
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
    target.workingPath = installRun.workingPath;
    target.fixedFileTime = &installRun.fixedFileTime;
    target.isWindows6OrLater = installRun.isWindows6OrLater;
    char* folder = installRun.workingPath;
    int length = (int)strlen(folder);
    // The last character, found by characters: in a double-byte code page the trail byte of a
    // folder's last character may be 0x5C, and that character is no backslash.
    if (length > 0) {
        char* last = CharPrevA(folder, folder + length);
        // For example, "C:\Sim\" (7 characters) loses its final backslash and gives folderLength
        // 6. A trail byte that merely looks like a backslash fails the first test.
        if (last == folder + length - 1 && *last == '\\') folder[--length] = '\0';
    }
    target.folderLength = length;
    target.modulePath[0] = '\0';
    target.outcome = OutcomeNotPlaced;
}

void ResetInstallRun() {
    memset(&installRun, 0, sizeof installRun);
}

bool ProbeAdminRights() {
    OwnedKey key;
    HKEY createdKey = NULL;
    DWORD disposition = 0;
    // The probe passes only if a value can be written under a key created in HKEY_LOCAL_MACHINE;
    // that key is removed again afterwards.
    bool created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProbeKey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, NULL, &createdKey, &disposition) == ERROR_SUCCESS;
    key.h = createdKey;
    bool written = false;
    bool noHandle = false;
    if (created && key.h) {
        static const char kValue[] = "InstallCheck2";
        written = RegSetValueExA(key.h, NULL, 0, REG_SZ, (const BYTE*)kValue, sizeof kValue) == ERROR_SUCCESS;
        RegDeleteKeyA(key.h, "");
        key.Close();
    } else if (created) {
        noHandle = true;
    }
    // Read after the key is closed, on purpose: the diagnostic line shows the thread's last
    // error as the probe leaves it.
    DWORD lastError = GetLastError();
    if (written) return true;

    if (diagnosticMode) {
        LogLine("\r\nAdministrator Rights check failed: Error1=%d [%08X], Error2=%d [%08X]", (int)created,
                (unsigned)created, (int)written, (unsigned)written);
        LogLine("\r\n   and LastError=%d [%08X]%s", (int)lastError, (unsigned)lastError, noHandle ? " (no handle)" : "");
    } else {
        LogLine("\r\nThe program doesn't have sufficient privileges to complete the installation!");
    }
    LogLine("%s", kEndLine);
    // Code 101 is a problem report, so it is shown even in silent mode, and the exit code becomes
    // 101.
    ShowReport(kPrivilegeReport, 101, NULL);
    return false;
}

void RunInstall() {
    // Order matters: the log restarts before anything is logged, the fixed time is ready before
    // any placement, and nothing is discovered or written until the probe passes.
    installRun.isWindows6OrLater = QueryIsWindows6OrLater();
    StartLog("Installer for ZEPTAL.DLL version %s\r\n\r\n", installerVersion);
    RefreshLogView();
    installRun.fixedFileTime = MakeFixedFileTime();
    if (!ProbeAdminRights()) return;

    FindSimulators(installRun.pathSlot, &installRun.foundMask);
    if (installRun.foundMask == 0) {
        // workingPath serves as the dialog's file-name buffer here, and InstallInto later
        // overwrites it with each row's folder.
        if (!LocateSimulatorManually(installRun.pathSlot, &installRun.foundMask, installRun.workingPath)) return;
        installRun.locatedByHand = true;
    }

    // One target is reused for every found row, and BeginTarget refills it for each one.
    InstallTarget target = {};
    for (int row = 0; row < kSimulatorRows; ++row)
        if (installRun.foundMask & (1u << row)) InstallInto(row, target);

    LogLine("%s", kSeparator);
    // The completion line also appears when the last outcome is kept or unverified, not only when
    // the module was placed.
    if (installRun.outcome != OutcomeNotPlaced) LogLine("\r\nAll installer tasks completed okay!\r\n");
    LogLine("%s", kEndLine);
    // The log is stored after the end line, so the file holds the whole log.
    StoreLogFiles();
}
