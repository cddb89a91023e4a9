#include "base/private_folder.h"

#include <sddl.h>

#include "base/owned.h"
#include "base/path.h"

const char kPrivateFolderAccess[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

namespace {

// Names tried before giving up; every user may make folders in the Temp folder, and a name that
// one of them took is passed over.
const int kNameAttempts = 64;

}  // namespace

DWORD MakePrivateFolder(char* folder) {
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0) return GetLastError();
    if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    // Only a drive's root ("C:\") ends in a backslash.
    if (LastBackslash(windows) == windows + length - 1) windows[--length] = '\0';

    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kPrivateFolderAccess, SDDL_REVISION_1, &descriptor,
                                                              NULL))
        return GetLastError();
    OwnedLocal descriptorBlock(descriptor);
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;

    const DWORD process = GetCurrentProcessId();
    const DWORD start = GetTickCount();
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
        char tail[48];
        wsprintfA(tail, "\\Temp\\ZEPTAL-%lX-%lX", (unsigned long)process, (unsigned long)(start + attempt));
        if (!JoinPath(folder, windows, (int)length, tail)) return ERROR_FILENAME_EXCED_RANGE;
        // Creating the folder is what makes it ours: an existing one, or a link, fails here.
        if (CreateDirectoryA(folder, &attributes)) return 0;
        error = GetLastError();
    }
    return error;
}
