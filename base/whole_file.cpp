#include "base/whole_file.h"

#include "base/owned.h"
#include "base/path.h"

namespace {

// The thread's last error, never 0: a call that failed without saying why counts as a write fault.
DWORD LastErrorOrFault() {
    DWORD error = GetLastError();
    return error != NO_ERROR ? error : ERROR_WRITE_FAULT;
}

// Opens a name for reading its information only, not following a link.
HANDLE OpenNameForInformation(const char* path) {
    return CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

// An existing plain file must be one this process may write, as CREATE_ALWAYS on it would need:
// the same refusal (read-only, denied, in use) with the same code.
DWORD CheckReplaceable(const char* path) {
    OwnedHandle old(CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (old.Valid()) return 0;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

// A new file beside path, made by this process (CREATE_NEW: nothing that stands there is opened).
// tempPath receives its name.
DWORD CreateTempBeside(const char* path, char* tempPath, DWORD access, HANDLE* file) {
    static unsigned counter;
    if (counter == 0) counter = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
    const char* slash = LastBackslash(path);
    int folderLength = slash ? (int)(slash - path) + 1 : 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        wsprintfA(name, "~z%04X.tmp", (++counter) & 0xFFFF);
        if (!JoinPath(tempPath, path, folderLength, name)) return ERROR_FILENAME_EXCED_RANGE;
        *file = CreateFileA(tempPath, access, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (*file != INVALID_HANDLE_VALUE) return 0;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
    }
    return ERROR_FILE_EXISTS;
}

// Ends a write: the fixed times given, the caller's preparation made. No flush of the data: a
// failed write is seen at the write (the space is taken then), and a flush would cost more than
// the whole write of a large module.
DWORD FinishWrite(HANDLE file, const WholeFileOptions* options) {
    if (options && options->fileTime) SetFileTime(file, options->fileTime, options->fileTime, options->fileTime);
    return options && options->prepare ? options->prepare(file, options->context) : 0;
}

// One write of the whole block; only where the system writes less than asked (a file system
// running full may) does the rest follow, so that the real cause of the stop is seen.
DWORD WriteAll(HANDLE file, const void* data, DWORD size) {
    const BYTE* next = static_cast<const BYTE*>(data);
    DWORD left = size;
    do {
        DWORD written = 0;
        if (!WriteFile(file, next, left, &written, NULL)) return LastErrorOrFault();
        if (written == 0 && left != 0) return ERROR_WRITE_FAULT;
        if (written > left) return ERROR_WRITE_FAULT;
        next += written;
        left -= written;
    } while (left != 0);
    return 0;
}

// For a folder that takes no new files, where an existing plain file of this name may still be
// written: the file is rewritten in place, and on any failure its old bytes are put back.
DWORD RewriteInPlace(const char* path, const void* data, DWORD size, const WholeFileOptions* options,
                     DWORD refusal) {
    DWORD access = GENERIC_READ | GENERIC_WRITE | (options && options->prepare ? WRITE_DAC : 0);
    OwnedHandle file(CreateFileA(path, access, 0, NULL, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    if (!file.Valid()) return refusal;
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(file.h, &details) || details.nNumberOfLinks != 1 || details.nFileSizeHigh != 0 ||
        (details.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return refusal;

    DWORD oldSize = details.nFileSizeLow;
    OwnedLocal old(LocalAlloc(LMEM_FIXED, oldSize ? oldSize : 1));
    if (!old.h) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD read = 0;
    if (!ReadFile(file.h, old.h, oldSize, &read, NULL) || read != oldSize) return LastErrorOrFault();

    DWORD error = SetFilePointer(file.h, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER ? LastErrorOrFault() : 0;
    if (!error) error = WriteAll(file.h, data, size);
    if (!error && !SetEndOfFile(file.h)) error = LastErrorOrFault();
    if (!error) error = FinishWrite(file.h, options);
    if (error) {
        // What stood there before goes back; it fitted before, so it fits again.
        SetFilePointer(file.h, 0, NULL, FILE_BEGIN);
        WriteAll(file.h, old.h, oldSize);
        SetEndOfFile(file.h);
    }
    return error;
}

}  // namespace

NameInfo InspectName(const char* path) {
    NameInfo info = {GetFileAttributesA(path), 0};
    if (info.attributes == INVALID_FILE_ATTRIBUTES) return info;
    OwnedHandle name(OpenNameForInformation(path));
    BY_HANDLE_FILE_INFORMATION details;
    if (name.Valid() && GetFileInformationByHandle(name.h, &details)) {
        info.links = details.nNumberOfLinks;
        info.attributes |= details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return info;
}

bool IsLinkOrAlias(const NameInfo& name) {
    if (name.attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (name.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    // A folder's link count says nothing about other names (on some file systems it counts its
    // sub-folders).
    return !(name.attributes & FILE_ATTRIBUTE_DIRECTORY) && name.links > 1;
}

DWORD ClearReadOnlyHidden(const char* path) {
    NameInfo name = InspectName(path);
    if (name.attributes != INVALID_FILE_ATTRIBUTES && !IsLinkOrAlias(name))
        SetFileAttributesA(path, name.attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    return name.attributes;
}

DWORD RemoveName(const char* path) {
    NameInfo name = InspectName(path);
    if (name.attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // A link to a folder is removed as a folder entry; the folder it leads to stays.
    BOOL removed = (name.attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
    if (removed) return 0;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

DWORD OpenRealFolder(const char* path, DWORD access, HANDLE* folder) {
    *folder = INVALID_HANDLE_VALUE;
    if (IsLinkOrAlias(InspectName(path))) return kLinkRefused;
    OwnedHandle opened(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    if (!opened.Valid()) return GetLastError();
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(opened.h, &details)) return GetLastError();
    if (details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kLinkRefused;
    if (!(details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    *folder = opened.h;
    opened.h = NULL;
    return 0;
}

DWORD WriteWholeFile(const char* path, const void* data, DWORD size, const WholeFileOptions* options) {
    NameInfo old = InspectName(path);
    if (old.attributes != INVALID_FILE_ATTRIBUTES) {
        // A folder (or a link to one) is not a file to replace.
        if (old.attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
        if (!IsLinkOrAlias(old)) {
            DWORD refused = CheckReplaceable(path);
            if (refused) return refused;
        }
    }

    char tempPath[MAX_PATH];
    DWORD access = GENERIC_WRITE | (options && options->prepare ? WRITE_DAC : 0);
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD error = CreateTempBeside(path, tempPath, access, &created);
    if (error == ERROR_ACCESS_DENIED && old.attributes != INVALID_FILE_ATTRIBUTES && !IsLinkOrAlias(old))
        return RewriteInPlace(path, data, size, options, error);
    if (error) return error;
    OwnedHandle file(created);

    error = WriteAll(file.h, data, size);
    if (!error) error = FinishWrite(file.h, options);
    file.Close();

    // The new file takes the name; a link standing there is replaced as a name, not followed.
    if (!error && !MoveFileExA(tempPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastErrorOrFault();
    if (error) DeleteFileA(tempPath);
    return error;
}
