// Stand-in for the ZEPTAL module: a real DLL that loads, does nothing and names itself
// through its version resource, so that the installer can be built and run without the
// product's own module.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}

// One export, so that the file is a DLL with an export table like the real module.
__declspec(dllexport) int ZeptalStandIn(void)
{
    return 0;
}
