#include <string.h>

#include "install/install_log.h"
#include "install/owned.h"
#include "install/system_error.h"
#include "placement/placement.h"

const PayloadEntry PayloadTable[] = {
    {114, "USRDOC", "ZEPTAL User Guide.pdf"},
    {116, "ADVDOC", "ZEPTAL for Advanced Users.pdf"},
    {118, "HSTDOC", "ZEPTAL History.pdf"},
    {111, "CONLIST", "List of Simulator Controls.pdf"},
    {kRootFixResourceId, "GLOBALSIGN", "GlobalSign Root.exe"},
    {121, "SCRDOC1", "ZEPTAL Script Library.pdf"},
    {122, "SCRDOC2", "ZEPTAL Script Plug-Ins.pdf"},
    {123, "SCRDOC3", "Script Engine License.pdf"},
    {126, "SCRDOC4", "Script Plugins for Cockpit Devices.pdf"},
    {127, "SCRDOC5", "Script File System.pdf"},   // not carried by the executable
    {124, "SCRZIP1", "Example script plugins.zip"},
    {125, "TUTDOC", "ZEPTAL Beginners Tutorial.pdf"},
    {0, NULL, NULL},
};

namespace {

// workingPath := <folder>\Modules\<sub><fileName>; false when it would not fit.
bool BuildPayloadPath(InstallTarget& target, const char* sub, const char* fileName) {
    char tail[MAX_PATH];
    if (strlen(sub) + strlen(fileName) + 10 >= sizeof tail) return false;
    wsprintfA(tail, "\\Modules\\%s%s", sub, fileName);
    return BuildTargetPath(target, tail);
}

// After a document is written, a ".doc" file of the same name beside it goes.
void DeleteDocSibling(const char* path) {
    char sibling[MAX_PATH];
    const char* dot = strrchr(path, '.');
    if (!dot) return;
    size_t stem = (size_t)(dot - path);
    if (stem + 5 > sizeof sibling) return;
    memcpy(sibling, path, stem);
    memcpy(sibling + stem, ".doc", 5);
    DeleteFileA(sibling);
}

}  // namespace

void InstallDocuments(InstallTarget& target) {
    bool documentsFolderUsable = true;
    if (BuildTargetPath(target, "\\Modules\\ZEPTAL Documents")) {
        if (CreateDirectoryA(target.folder, NULL)) {
            AppendLog("\"Modules\\ZEPTAL Documents\" folder created okay!\r\n");
        } else {
            DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS) {
                AppendLog("\"Modules\\ZEPTAL Documents\" folder already exists.\r\n");
            } else {
                AppendLog("Error %d reported creating \"Modules\\ZEPTAL Documents\" folder: \"%s\"\r\n", (int)error,
                          SystemErrorText(error).text);
                documentsFolderUsable = false;
            }
        }
        RefreshLogView();
        ClearReadOnlyHidden(target.folder);
    } else {
        documentsFolderUsable = false;
    }
    AppendLog("Now installing additional files into the \"Modules\\ZEPTAL Documents\" folder:\r\n");
    RefreshLogView();

    for (const PayloadEntry* row = PayloadTable; row->resourceId != 0; ++row) {
        // A row whose payload the executable does not carry is left alone: nothing is deleted or
        // replaced by an empty file.
        Payload payload = LoadPayload(row->resourceId, row->resourceType);
        if (!payload.ok) continue;
        target.lastResource = payload.loaded;

        if (!BuildPayloadPath(target, "", row->fileName)) continue;
        if (ClearReadOnlyHidden(target.folder) != INVALID_FILE_ATTRIBUTES && documentsFolderUsable)
            DeleteFileA(target.folder);
        if (row->resourceId != kRootFixResourceId && documentsFolderUsable &&
            !BuildPayloadPath(target, "ZEPTAL Documents\\", row->fileName))
            continue;

        OwnedHandle file(CreateFileA(target.folder, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file.Valid()) {
            DWORD error = GetLastError();
            AppendLog("Failed to install \"%s\"\r\n   Error %d reported (\"%s\")\r\n", row->fileName, (int)error,
                      SystemErrorText(error).text);
            RefreshLogView();
            continue;
        }
        DWORD written = 0;
        WriteFile(file.h, payload.data, payload.size, &written, NULL);
        SetFileTime(file.h, &installRun.fixedFileTime, &installRun.fixedFileTime, &installRun.fixedFileTime);
        file.Close();
        DeleteDocSibling(target.folder);
        AppendLog("   Installed \"%s\" okay\r\n", row->fileName);
        RefreshLogView();
    }
}
