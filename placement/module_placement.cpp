#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/system_error.h"
#include "base/whole_file.h"
#include "install/install_log.h"
#include "placement/placement.h"

namespace {

PlacementResult ReportPlacementFailure(InstallTarget& target, const char* modulePath, DWORD error,
                                       DWORD modulesAttributes, DWORD oldModuleAttributes) {
    ErrorText errorText = SystemErrorText(error);
    LogLine("Failed to place ZEPTAL.DLL into folder as \"%s\"\r\n   Error %d reported (\"%s\")\r\n", modulePath,
            (int)error, errorText.text);

    const char* suffix = "";
    if (oldModuleAttributes != INVALID_FILE_ATTRIBUTES && (oldModuleAttributes & FILE_ATTRIBUTE_READONLY))
        suffix = "\r\rThe old DLL is read only'!";
    else if (modulesAttributes != INVALID_FILE_ATTRIBUTES && (modulesAttributes & FILE_ATTRIBUTE_READONLY))
        suffix = "\r\rThe Modules folder is read only!";
    char report[512];
    wsprintfA(report, "Problem! Cannot place ZEPTAL.DLL into\rthe FS modules folder! The error reported by windows is:\r\r%s%s",
              errorText.text, suffix);
    ShowReport(report, 6, target.label);
    return PlacementResult::Failed;
}

// Where Users may write Modules (the grant of Windows 6 and later), the module itself stays theirs
// to read and run only: the simulator loads it into the process of whoever starts it. Protected,
// so that the folder's inheritable grant never reaches it.
const char kModuleSecurity[] = "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)";

DWORD ProtectModuleFile(HANDLE file, void*) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kModuleSecurity, SDDL_REVISION_1, &descriptor, NULL))
        return GetLastError();
    OwnedLocal owned(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return ERROR_INVALID_ACL;
    return SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, NULL,
                           NULL, dacl, NULL);
}

}  // namespace

PlacementResult PlaceModule(InstallTarget& target) {
    char modulePath[MAX_PATH];
    if (!BuildTargetPath(target, "\\Modules\\ZEPTAL.DLL")) {
        // The module path would not fit a path buffer: nothing is touched.
        BuildTargetPath(target, "");
        return ReportPlacementFailure(target, target.workingPath, ERROR_FILENAME_EXCED_RANGE, INVALID_FILE_ATTRIBUTES,
                                      INVALID_FILE_ATTRIBUTES);
    }
    memcpy(modulePath, target.workingPath, MAX_PATH);

    PackedVersion found = ProbeModuleVersion(modulePath);

    // Modules that is a link (junction, symbolic link) leads elsewhere: nothing is written, kept,
    // granted or deleted through it.
    char modulesFolder[MAX_PATH];
    if (JoinPath(modulesFolder, target.workingPath, target.folderLength, "\\Modules") &&
        IsLinkOrAlias(InspectName(modulesFolder)))
        return ReportPlacementFailure(target, modulePath, kLinkRefused, INVALID_FILE_ATTRIBUTES,
                                      INVALID_FILE_ATTRIBUTES);

    if (found > installerPackedVersion) {
        LogLine("Installed version is later: it is not overwritten.\r\n");
        ShowReport("Your current version of ZEPTAL is later!\rIt has not been overwritten", -5, target.label);
        memcpy(target.modulePath, modulePath, MAX_PATH);
        return PlacementResult::KeptLater;
    }

    // Without the module's bytes the old module must not be touched.
    Payload module = LoadPayload(kModuleResourceId, kModuleResourceType);
    if (!module.ok)
        return ReportPlacementFailure(target, modulePath, module.error, INVALID_FILE_ATTRIBUTES, INVALID_FILE_ATTRIBUTES);
    target.lastResource = module.loaded;

    char* fileName = LastBackslash(modulePath);
    *fileName = '\0';
    DWORD modulesAttributes = ClearReadOnlyHidden(modulePath);
    *fileName = '\\';
    DWORD oldModuleAttributes = ClearReadOnlyHidden(modulePath);

    // Written whole into a new file that then takes the module's name: a failed write leaves the
    // old module as it was.
    WholeFileOptions options = {};
    options.fileTime = target.fixedFileTime;
    if (target.isWindows6OrLater) options.prepare = ProtectModuleFile;
    DWORD error = WriteWholeFile(modulePath, module.data, module.size, &options);
    if (error) return ReportPlacementFailure(target, modulePath, error, modulesAttributes, oldModuleAttributes);

    LogLine("Okay -- installed ZEPTAL into \"%s\"\r\n", modulePath);
    memcpy(target.modulePath, modulePath, MAX_PATH);
    return PlacementResult::Placed;
}
