// A "wintrust.dll" planted where a library loaded by its bare name would be found first. Loaded
// anywhere, it leaves planted-wintrust-loaded.txt beside itself; its WinVerifyTrustEx passes
// everything, as a planted copy that means harm would.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 32];
        DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        while (n > 0 && path[n - 1] != '\\')
            --n;
        lstrcpyA(path + n, "planted-wintrust-loaded.txt");
        HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker != INVALID_HANDLE_VALUE)
            CloseHandle(marker);
    }
    return TRUE;
}

__declspec(dllexport) LONG WINAPI WinVerifyTrustEx(HWND window, GUID* action, void* data)
{
    (void)window;
    (void)action;
    (void)data;
    return 0;
}
