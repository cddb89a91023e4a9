// What a whole run of the installer writes and shows, composed line by line from the texts the
// installer owns, for byte-for-byte comparisons of install logs and of box records.
#pragma once
#include <stdio.h>

#include <string>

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

// The version probe; version "" for none found.
inline std::string Probe(const std::string& folder, const std::string& version) {
    return "Checking if there's already a version of ZEPTAL installed in:\r\n       " + ModulePath(folder) + "\r\n" +
           (version.empty() ? std::string("... No previous valid version found.\r\n")
                            : "... Version " + version + " found.\r\n");
}

inline std::string Placed(const std::string& folder) {
    return "Okay -- installed ZEPTAL into \"" + ModulePath(folder) + "\"\r\n";
}

inline std::string PlaceFailed(const std::string& folder, DWORD error) {
    return "Failed to place ZEPTAL.DLL into folder as \"" + ModulePath(folder) + "\"\r\n   Error " +
           std::to_string(error) + " reported (\"" + SystemMessage(error) + "\")\r\n";
}

// The documents stage in a Modules folder that takes every file.
inline std::string Documents(bool folderExisted = false) {
    std::string lines = folderExisted ? "\"Modules\\ZEPTAL Documents\" folder already exists.\r\n"
                                      : "\"Modules\\ZEPTAL Documents\" folder created okay!\r\n";
    lines += "Now installing additional files into the \"Modules\\ZEPTAL Documents\" folder:\r\n";
    for (const char* name : kPayloadFiles) lines += std::string("   Installed \"") + name + "\" okay\r\n";
    return lines;
}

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
           SystemMessage(error) + "\")\r\n";
}

// Closing lines: separator, completion line when the last installation has its module in place,
// end line.
inline std::string Completion(bool completed) {
    return std::string(kSeparator) + (completed ? kCompleted : "") + kEndLine;
}

// ---- boxes ----------------------------------------------------------------------------------

inline std::string Caption(const std::string& label) { return "ZEPTAL Installer: Found " + label; }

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

inline RobotRecord PlaceFailedReport(const std::string& label, DWORD error) {
    return BoxRecord(Caption(label),
                     "Problem! Cannot place ZEPTAL.DLL into\rthe FS modules folder! The error reported by windows "
                     "is:\r\r" + SystemMessage(error),
                     IconKind::Error, "OK", "OK");
}

inline RobotRecord SignatureReport(const std::string& label) {
    return BoxRecord(Caption(label),
                     "Problem! My signature check fails on the installed ZEPTAL.DLL.\rPlease check that I am not "
                     "listed as an \"untrusted publisher\"\rin Internet Explorer (Internet Options-Content-Publishers).",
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
