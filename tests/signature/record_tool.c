// A root-fix program for tests. Started, it writes tool-record.txt beside its own file: the
// command line it was given, its current directory and the tick count at its start. When a file
// replacement.bin lies beside it, it first copies that over ZEPTAL.DLL there, as a program that
// mends the module within the installer's pause would. The record is written under another name
// and renamed, so that a reader never sees half of it.
#include <windows.h>

static void Append(char* out, int capacity, const char* text)
{
    int used = lstrlenA(out);
    int n = lstrlenA(text);
    if (used + n < capacity)
        lstrcpyA(out + used, text);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    DWORD started = GetTickCount();
    char folder[MAX_PATH];
    char path[MAX_PATH + 32];
    char target[MAX_PATH + 32];
    char current[MAX_PATH];
    char number[32];
    static char record[4096];
    DWORD replaced = 0;
    DWORD n = GetModuleFileNameA(NULL, folder, MAX_PATH);
    (void)instance;
    (void)previous;
    (void)arguments;
    (void)show;
    while (n > 0 && folder[n - 1] != '\\')
        --n;
    folder[n] = '\0';

    wsprintfA(path, "%sreplacement.bin", folder);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        wsprintfA(target, "%sZEPTAL.DLL", folder);
        replaced = CopyFileA(path, target, FALSE) ? 1 : 1000000 + GetLastError();
    }

    current[0] = '\0';
    GetCurrentDirectoryA(MAX_PATH, current);
    record[0] = '\0';
    Append(record, sizeof record, "command=");
    Append(record, sizeof record, GetCommandLineA());
    Append(record, sizeof record, "\r\ncurrent=");
    Append(record, sizeof record, current);
    wsprintfA(number, "\r\nstarted=%lu", started);
    Append(record, sizeof record, number);
    wsprintfA(number, "\r\nreplaced=%lu\r\n", replaced);
    Append(record, sizeof record, number);

    wsprintfA(path, "%stool-record.tmp", folder);
    wsprintfA(target, "%stool-record.txt", folder);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, record, (DWORD)lstrlenA(record), &written, NULL);
    CloseHandle(file);
    return MoveFileA(path, target) ? 0 : 2;
}
