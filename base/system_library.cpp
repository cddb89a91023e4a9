#include "base/system_library.h"

#include <commctrl.h>

#include "base/owned.h"
#include "base/path.h"

HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !JoinPath(path, path, (int)n, "\\") ||
        !JoinPath(path, path, (int)n + 1, name))
        return NULL;
    return LoadLibraryA(path);
}

void RestrictDllSearch() {
    // Both looked up: Windows XP lacks the first, and before SP1 the second.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto setDefault = ProcAs<decltype(&SetDefaultDllDirectories)>(kernel, "SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Older systems: at least take the current folder out of the search.
    auto setDirectory = ProcAs<decltype(&SetDllDirectoryA)>(kernel, "SetDllDirectoryA");
    if (setDirectory) setDirectory("");
}

void InitCommonControlsFromSystem() {
    // The dialog library imports COMCTL32 itself, so its classes stay registered after this release.
    OwnedLibrary comctl(LoadSystemLibrary("comctl32.dll"));
    auto init = ProcAs<decltype(&InitCommonControls)>(comctl.h, "InitCommonControls");
    if (init) init();
}
