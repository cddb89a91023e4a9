// A "crypt32.dll" planted in Modules, where a program started from there would find it first: the
// shipped root-fix program imports CRYPT32 by its bare name. Loaded, it writes
// "<its own path>.loaded" holding the path of the program that loaded it. Its three functions,
// the ones the root-fix program calls, refuse, so that a program that took it ends cleanly.
#define WIN32_LEAN_AND_MEAN
#define NOCRYPT
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    char marker[MAX_PATH + 8];
    char program[MAX_PATH];
    DWORD n, length, written;
    HANDLE file;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    n = GetModuleFileNameA(self, marker, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return TRUE;
    lstrcpyA(marker + n, ".loaded");
    length = GetModuleFileNameA(NULL, program, MAX_PATH);
    file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, program, length, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}

__declspec(dllexport) void* WINAPI CertOpenStore(LPCSTR provider, DWORD encoding, ULONG_PTR cryptProvider,
                                                 DWORD flags, const void* parameter)
{
    (void)provider;
    (void)encoding;
    (void)cryptProvider;
    (void)flags;
    (void)parameter;
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
}

__declspec(dllexport) BOOL WINAPI CertAddEncodedCertificateToStore(void* store, DWORD encoding, const BYTE* data,
                                                                   DWORD size, DWORD disposition, void** added)
{
    (void)store;
    (void)encoding;
    (void)data;
    (void)size;
    (void)disposition;
    (void)added;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI CertCloseStore(void* store, DWORD flags)
{
    (void)store;
    (void)flags;
    return TRUE;
}
