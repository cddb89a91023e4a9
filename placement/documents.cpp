#include <string.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/system_error.h"
#include "base/whole_file.h"
#include "install/install_log.h"
#include "placement/placement.h"

#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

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

// The documents folder as found or made. It is usable only as a real folder: one that is a link
// (junction, symbolic link) leads elsewhere and counts as a folder that cannot be made. The handle
// keeps it from being renamed or replaced while the payloads go in. Returns the error code to log,
// 0 when usable.
DWORD OpenDocumentsFolder(const char* path, OwnedHandle& folder) {
    if (IsLinkOrAlias(InspectName(path))) return ERROR_STOPPED_ON_SYMLINK;
    folder.h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (!folder.Valid()) return GetLastError();
    BY_HANDLE_FILE_INFORMATION details;
    if (GetFileInformationByHandle(folder.h, &details) && (details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_STOPPED_ON_SYMLINK;
    return 0;
}

}  // namespace

void InstallDocuments(InstallTarget& target) {
    bool documentsFolderUsable = true;
    OwnedHandle documentsFolder;
    if (BuildTargetPath(target, "\\Modules\\ZEPTAL Documents")) {
        DWORD error = 0;
        if (CreateDirectoryA(target.workingPath, NULL)) {
            AppendLog("\"Modules\\ZEPTAL Documents\" folder created okay!\r\n");
        } else {
            error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS) {
                error = 0;
                if (IsLinkOrAlias(InspectName(target.workingPath))) error = ERROR_STOPPED_ON_SYMLINK;
                else AppendLog("\"Modules\\ZEPTAL Documents\" folder already exists.\r\n");
            }
        }
        if (!error) error = OpenDocumentsFolder(target.workingPath, documentsFolder);
        if (error) {
            AppendLog("Error %d reported creating \"Modules\\ZEPTAL Documents\" folder: \"%s\"\r\n", (int)error,
                      SystemErrorText(error).text);
            documentsFolderUsable = false;
            documentsFolder.Close();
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
