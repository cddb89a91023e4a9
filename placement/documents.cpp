#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/system_error.h"
#include "base/whole_file.h"
#include "install/install_log.h"
#include "placement/placement.h"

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
    if (dot && JoinPath(sibling, path, (int)(dot - path), ".doc")) RemoveName(sibling);
}

void LogRowFailure(const char* fileName, DWORD error) {
    LogLine("Failed to install \"%s\"\r\n   Error %d reported (\"%s\")\r\n", fileName, (int)error,
            SystemErrorText(error).text);
}

}  // namespace

void InstallDocuments(InstallTarget& target) {
    bool documentsFolderUsable = true;
    OwnedHandle documentsFolder;
    if (BuildTargetPath(target, "\\Modules\\ZEPTAL Documents")) {
        DWORD error = CreateDirectoryA(target.workingPath, NULL) ? 0 : GetLastError();
        if (error == 0) AppendLog("\"Modules\\ZEPTAL Documents\" folder created okay!\r\n");
        bool existed = error == ERROR_ALREADY_EXISTS;
        // Usable only as a real folder: one that is a link leads elsewhere and counts as a folder
        // that cannot be made. Held open, it cannot be replaced while the payloads go in.
        if (error == 0 || existed)
            error = OpenRealFolder(target.workingPath, FILE_READ_ATTRIBUTES, &documentsFolder.h);
        if (existed && error == 0) AppendLog("\"Modules\\ZEPTAL Documents\" folder already exists.\r\n");
        if (error) {
            AppendLog("Error %d reported creating \"Modules\\ZEPTAL Documents\" folder: \"%s\"\r\n", (int)error,
                      SystemErrorText(error).text);
            documentsFolderUsable = false;
        }
        RefreshLogView();
        ClearReadOnlyHidden(target.workingPath);
    } else {
        documentsFolderUsable = false;
    }
    LogLine("Now installing additional files into the \"Modules\\ZEPTAL Documents\" folder:\r\n");

    WholeFileOptions options = {};
    options.fileTime = target.fixedFileTime;
    for (const PayloadEntry* row = PayloadTable; row->resourceId != 0; ++row) {
        // A row whose payload the executable does not carry is left alone: nothing is deleted or
        // replaced by an empty file.
        Payload payload = LoadPayload(row->resourceId, row->resourceType);
        if (!payload.ok) continue;
        target.lastResource = payload.loaded;

        // The copy directly in Modules: where the file goes when the documents folder is not
        // usable (and the root-fix tool always), else an old copy to remove.
        char modulesCopy[MAX_PATH];
        bool inDocuments = row->resourceId != kRootFixResourceId && documentsFolderUsable;
        bool fits = BuildPayloadPath(target, "", row->fileName);
        if (fits) memcpy(modulesCopy, target.workingPath, MAX_PATH);
        if (!fits || (inDocuments && !BuildPayloadPath(target, "ZEPTAL Documents\\", row->fileName))) {
            LogRowFailure(row->fileName, ERROR_FILENAME_EXCED_RANGE);
            continue;
        }
        if (!inDocuments) ClearReadOnlyHidden(modulesCopy);

        DWORD error = WriteWholeFile(target.workingPath, payload.data, payload.size, &options);
        if (error) {
            LogRowFailure(row->fileName, error);
            continue;
        }
        // The old copy in Modules goes only now that the new one is whole.
        if (inDocuments && ClearReadOnlyHidden(modulesCopy) != INVALID_FILE_ATTRIBUTES) RemoveName(modulesCopy);
        DeleteDocSibling(target.workingPath);
        LogLine("   Installed \"%s\" okay\r\n", row->fileName);
    }
}
