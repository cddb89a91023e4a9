// What a whole run of the installer writes and shows, composed line by line from the texts the
// installer owns, for byte-for-byte comparisons of install logs and of box records.
#pragma once
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/discovery/discovery_log.h"
#include "tests/robot/robot.h"
#include "tests/support/test_support.h"
#include "zeptal_config.h"

namespace expected {

const char kHeader[] = "Installer for ZEPTAL.DLL version " ZEPTAL_INSTALLER_VERSION "\r\n\r\n";
const char kSeparator[] = "===========================================================\r\n";
const char kCompleted[] = "\r\nAll installer tasks completed okay!\r\n";
const char kEndLine[] = "\r\n*************** End of Install Log ***************\r\n";
const char kAsking[] = "... NOT found! Asking user to find the .EXE instead ...\r\n";
const char kCancelled[] = "User aborted attempt to find FS. Installation failed.\r\n";
const char kOpenTitle[] = "FS2004 not found! Please locate and 'open' FS9.EXE:";
const char kSaveTitle[] = "Save this ZEPTAL Installer log";
const char kKeptLine[] = "Installed version is later: it is not overwritten.\r\n";
const char kSignatureOkay[] = "ZEPTAL.DLL installed and signature checked out okay!\r\n";
const char kSignatureRetry[] = "ZEPTAL.DLL signature failed: trying GlobalSign Root fix ...\r\n";
const char kRootFixDeleted[] = "Deleted GlobalSign Root fix program ... no longer relevant\r\n";
const char kNoPrivileges[] = "\r\nThe program doesn't have sufficient privileges to complete the installation!";
const char kFolderCreated[] = "\"Modules\\ZEPTAL Documents\" folder created okay!\r\n";
const char kFolderExists[] = "\"Modules\\ZEPTAL Documents\" folder already exists.\r\n";
const char kInstallingLine[] = "Now installing additional files into the \"Modules\\ZEPTAL Documents\" folder:\r\n";

// The payloads the executable carries, in the order of the payload table ("Script File
// System.pdf" is not carried, and its row writes no line).
const char* const kPayloadFiles[] = {
    "ZEPTAL User Guide.pdf",          "ZEPTAL for Advanced Users.pdf", "ZEPTAL History.pdf",
    "List of Simulator Controls.pdf", "GlobalSign Root.exe",           "ZEPTAL Script Library.pdf",
    "ZEPTAL Script Plug-Ins.pdf",     "Script Engine License.pdf",     "Script Plugins for Cockpit Devices.pdf",
    "Example script plugins.zip",     "ZEPTAL Beginners Tutorial.pdf",
};

inline std::string ModulePath(const std::string& folder) { return folder + "\\Modules\\ZEPTAL.DLL"; }

inline std::string UserPath(const std::string& folder) { return "User identified path:\r\n   \"" + folder + "\"\r\n"; }

// Separator and banner; the echo line follows only for an installation found in the registry.
inline std::string Banner(const std::string& label) {
    return std::string(kSeparator) + "\r\nINSTALLATION FOR " + label + ":\r\n";
}
inline std::string Echo(const std::string& valueName, const std::string& folder) {
    return valueName + "=\"" + folder + "\"\r\n";
}

// The installer's text for an error code: the system's, or "Unknown error <code>" where the
// system has none (Wine has none for some codes that Windows has, such as 681).
inline std::string ErrorText(DWORD error) {
    std::string text = SystemMessage(error);
    return text.empty() ? "Unknown error " + std::to_string(error) : text;
}

// The end of a failure line: the code and the system's text for it.
inline std::string ErrorReported(DWORD error) {
    return "Error " + std::to_string(error) + " reported (\"" + ErrorText(error) + "\")\r\n";
}

// The version probe of the module at modulePath; found is the version as logged, nullptr for none.
inline std::string ProbeLines(const std::string& modulePath, const char* found) {
    return "Checking if there's already a version of ZEPTAL installed in:\r\n       " + modulePath + "\r\n" +
           (found ? "... Version " + std::string(found) + " found.\r\n"
                  : std::string("... No previous valid version found.\r\n"));
}
// The same for an installation's folder; version "" for none found.
inline std::string Probe(const std::string& folder, const std::string& version) {
    return ProbeLines(ModulePath(folder), version.empty() ? nullptr : version.c_str());
}

inline std::string PlacedLine(const std::string& modulePath) {
    return "Okay -- installed ZEPTAL into \"" + modulePath + "\"\r\n";
}
inline std::string Placed(const std::string& folder) { return PlacedLine(ModulePath(folder)); }

inline std::string PlaceFailedLines(const std::string& modulePath, DWORD error) {
    return "Failed to place ZEPTAL.DLL into folder as \"" + modulePath + "\"\r\n   " + ErrorReported(error);
}
inline std::string PlaceFailed(const std::string& folder, DWORD error) {
    return PlaceFailedLines(ModulePath(folder), error);
}

// The documents folder could not be created: the files then go directly into Modules.
inline std::string FolderFailed(DWORD error) {
    return "Error " + std::to_string(error) + " reported creating \"Modules\\ZEPTAL Documents\" folder: \"" +
           ErrorText(error) + "\"\r\n";
}

// "Now installing", then one line per carried payload in table order; `failed` maps a file name to
// the error code of its creation.
inline std::string DocumentRows(const std::vector<std::pair<std::string, DWORD>>& failed = {}) {
    std::string lines = kInstallingLine;
    for (const char* name : kPayloadFiles) {
        const std::pair<std::string, DWORD>* failure = nullptr;
        for (const auto& f : failed)
            if (f.first == name) failure = &f;
        lines += failure ? std::string("Failed to install \"") + name + "\"\r\n   " + ErrorReported(failure->second)
                         : std::string("   Installed \"") + name + "\" okay\r\n";
    }
    return lines;
}

// The documents stage in a Modules folder that takes every file.
inline std::string Documents(bool folderExisted = false) {
    return (folderExisted ? kFolderExists : kFolderCreated) + DocumentRows();
}

// What an installation's Modules folder holds after a good run (the root-fix tool is gone).
inline const std::vector<std::string> kModulesAfterRun = {"ZEPTAL Documents", "ZEPTAL Install.log", "ZEPTAL.DLL"};

// The signature stage of a module that verifies at once.
inline std::string SignatureGood() { return std::string(kSignatureOkay) + kRootFixDeleted; }

// The signature stage of a module that fails both verifications with `result`.
inline std::string SignatureFailed(unsigned long result) {
    char line[128];
    snprintf(line, sizeof(line), "Problem! My signature check fails on the installed ZEPTAL.DLL. (Error ref %lX)\r\n",
             result);
    return std::string(kSignatureRetry) + line + kRootFixDeleted;
}

// In place of kRootFixDeleted: the root-fix program's copy in Modules could not be deleted.
inline std::string RootFixDeleteFailed(DWORD error) {
    return "Failed to delete GlobalSign Root fix program (Error " + std::to_string(error) + ": \"" +
           ErrorText(error) + "\")\r\n";
}

// Closing lines: separator, completion line when the last installation has its module in place,
// end line.
inline std::string Completion(bool completed) {
    return std::string(kSeparator) + (completed ? kCompleted : "") + kEndLine;
}

// The privilege probe's lines under /D: whether the probe key was created, the thread's last
// error, and whether the creation gave no handle.
inline std::string PrivilegeDiagnostic(bool created, DWORD lastError, bool noHandle) {
    char text[256];
    snprintf(text, sizeof text,
             "\r\nAdministrator Rights check failed: Error1=%d [%08X], Error2=0 [00000000]"
             "\r\n   and LastError=%d [%08X]%s",
             created ? 1 : 0, created ? 1u : 0u, static_cast<int>(lastError), static_cast<unsigned>(lastError),
             noHandle ? " (no handle)" : "");
    return text;
}

// ---- boxes ----------------------------------------------------------------------------------

inline std::string Caption(const std::string& label) { return "ZEPTAL Installer: Found " + label; }
// The caption of a report that names no installation.
const char kReportCaption[] = "ZEPTAL Installer for FS2004 and before";

inline RobotRecord SuccessReport(const std::string& label) {
    return BoxRecord(Caption(label),
                     "ZEPTAL.DLL version " ZEPTAL_INSTALLER_VERSION "\rInstalled into " + label +
                         " okay!\r\rPlease see the \"ZEPTAL User Guide\"\rfile. It is in the FS Modules folder.",
                     IconKind::Information, "OK", "OK");
}

inline RobotRecord KeptReport(const std::string& label) {
    return BoxRecord(Caption(label), "Your current version of ZEPTAL is later!\rIt has not been overwritten",
                     IconKind::Information, "OK", "OK");
}

// What the placement found refused, after the system's text.
const char kOldModuleReadOnly[] = "\r\rThe old DLL is read only'!";
const char kModulesReadOnly[] = "\r\rThe Modules folder is read only!";

inline RobotRecord PlaceFailedReport(const std::string& label, DWORD error, const char* suffix = "") {
    return BoxRecord(Caption(label),
                     "Problem! Cannot place ZEPTAL.DLL into\rthe FS modules folder! The error reported by windows "
                     "is:\r\r" + ErrorText(error) + suffix,
                     IconKind::Error, "OK", "OK");
}

inline RobotRecord SignatureReport(const std::string& label) {
    return BoxRecord(Caption(label),
                     "Problem! My signature check fails on the installed ZEPTAL.DLL.\rPlease check that I am not "
                     "listed as an \"untrusted publisher\"\rin Internet Explorer (Internet Options-Content-Publishers).",
                     IconKind::Error, "OK", "OK");
}

inline RobotRecord PrivilegeReport() {
    return BoxRecord(kReportCaption,
                     "Please re-run the Installer in your Administrator account\rand using \"Run As Administrator\"\r"
                     "(a right-click option).\r\rAlso see this helpful Web page:\r\t\t\t\t\t " ZEPTAL_HELP_URL,
                     IconKind::Error, "OK", "OK");
}

inline RobotRecord RepairPrompt(const std::string& label, const std::string& answer) {
    return BoxRecord("ZEPTAL Installer for FS9 and earlier",
                     "Although ZEPTAL is installed,\ryour registry is pointing to the\rwrong place for this " + label +
                         " installation.\r\rNow we know where it should point,\rthis problem can be corrected "
                         "quite\reasily. would you like this done\rfor you, now?",
                     IconKind::Question, "Yes No", answer);
}

}  // namespace expected
