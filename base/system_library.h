// System libraries that the executable does not import are loaded at run time by their full path
// in the system folder, never by a bare name: a bare name searches the installer's own folder and
// the current folder first, where a planted copy may wait.
#pragma once
#include <windows.h>

// LoadLibraryA of <system folder>\<name>; NULL when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* name);

// GetProcAddress typed by the function's own prototype: ProcAs<decltype(&Name)>(lib, "Name").
template <typename Fn>
Fn ProcAs(HMODULE library, const char* name) {
    return library ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// Restricts the process's DLL search to the system folder; the first thing at start-up.
void RestrictDllSearch();

// InitCommonControls from the system's COMCTL32, loaded by its full path.
void InitCommonControlsFromSystem();
