#include <windows.h>

#include "base/system_library.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Before anything can load a library: no DLL from the installer's own or the current folder.
    RestrictDllSearch();
    return RunShell(instance, SkipProgramName(GetCommandLineA()), showCommand);
}
