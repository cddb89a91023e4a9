#include <string.h>

#include "install/install_log.h"
#include "install/owned.h"
#include "install/system_error.h"
#include "placement/placement.h"
#include "shell/shell.h"

const char kModuleResourceType[] = "ZEPTALDLL";

Payload LoadPayload(int id, const char* type) {
    Payload payload = {};
    HRSRC info = FindResourceA(appInstance, MAKEINTRESOURCEA(id), type);
    if (!info) {
        payload.error = GetLastError();
        return payload;
    }
    payload.loaded = LoadResource(appInstance, info);
    payload.data = LockResource(payload.loaded);
    payload.size = SizeofResource(appInstance, info);
    payload.ok = payload.data != NULL;
    if (!payload.ok) payload.error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return payload;
}

DWORD ClearReadOnlyHidden(const char* path) {
    DWORD found = GetFileAttributesA(path);
    if (found != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(path, found & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    return found;
}

namespace {

PlacementResult ReportPlacementFailure(InstallTarget& target, const char* modulePath, DWORD error,
                                       DWORD modulesAttributes, DWORD oldModuleAttributes) {
    ErrorText errorText = SystemErrorText(error);
    AppendLog("Failed to place ZEPTAL.DLL into folder as \"%s\"\r\n   Error %d reported (\"%s\")\r\n", modulePath,
              (int)error, errorText.text);
    RefreshLogView();

    const char* suffix = "";
    if (oldModuleAttributes != INVALID_FILE_ATTRIBUTES && (oldModuleAttributes & FILE_ATTRIBUTE_READONLY))
        suffix = "\r\rThe old DLL is read only'!";
    else if (modulesAttributes != INVALID_FILE_ATTRIBUTES && (modulesAttributes & FILE_ATTRIBUTE_READONLY))
        suffix = "\r\rThe Modules folder is read only!";
    char report[512];
    wsprintfA(report, "Problem! Cannot place ZEPTAL.DLL into\rthe FS modules folder! The error reported by windows is:\r\r%s%s",
              errorText.text, suffix);
    ShowReport(report, 6, target.label);
    return Failed;
}

}  // namespace

PlacementResult PlaceModule(InstallTarget& target) {
    char modulePath[MAX_PATH];
    if (!BuildTargetPath(target, "\\Modules\\ZEPTAL.DLL")) {
        // The module path would not fit a path buffer: nothing is touched.
        BuildTargetPath(target, "");
        return ReportPlacementFailure(target, target.folder, ERROR_FILENAME_EXCED_RANGE, INVALID_FILE_ATTRIBUTES,
                                      INVALID_FILE_ATTRIBUTES);
    }
    memcpy(modulePath, target.folder, MAX_PATH);

    if (ProbeModuleVersion(modulePath) > installerPackedVersion) {
        AppendLog("Installed version is later: it is not overwritten.\r\n");
        RefreshLogView();
        ShowReport("Your current version of ZEPTAL is later!\rIt has not been overwritten", -5, target.label);
        memcpy(target.modulePath, modulePath, MAX_PATH);
        return KeptLater;
    }

    // Without the module's bytes the old module must not be truncated.
    Payload module = LoadPayload(kModuleResourceId, kModuleResourceType);
    if (!module.ok)
        return ReportPlacementFailure(target, modulePath, module.error, INVALID_FILE_ATTRIBUTES, INVALID_FILE_ATTRIBUTES);
    target.lastResource = module.loaded;

    char* fileName = strrchr(modulePath, '\\');
    *fileName = '\0';
    DWORD modulesAttributes = ClearReadOnlyHidden(modulePath);
    *fileName = '\\';
    DWORD oldModuleAttributes = ClearReadOnlyHidden(modulePath);

    OwnedHandle file(CreateFileA(modulePath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.Valid())
        return ReportPlacementFailure(target, modulePath, GetLastError(), modulesAttributes, oldModuleAttributes);

    DWORD written = 0;
    WriteFile(file.h, module.data, module.size, &written, NULL);
    if (written != module.size) {
        file.Close();
        return ReportPlacementFailure(target, modulePath, GetLastError(), modulesAttributes, oldModuleAttributes);
    }
    AppendLog("Okay -- installed ZEPTAL into \"%s\"\r\n", modulePath);
    RefreshLogView();
    memcpy(target.modulePath, modulePath, MAX_PATH);
    SetFileTime(file.h, &installRun.fixedFileTime, &installRun.fixedFileTime, &installRun.fixedFileTime);
    return Placed;
}
