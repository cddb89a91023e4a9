// A root-fix program for tests. Started, it writes tool-record.txt into its record folder: the
// command line it was given, its current directory, its own file, the other entries of the folder
// it was started from, and the tick counts at its start and end. The record folder is named by the
// environment variable ZEPTAL_TOOL_RECORD (which the program inherits from the test), else it is
// the program's own folder.
// In the record folder, replacement.bin makes it first copy that file over ZEPTAL.DLL there, as a
// program that mends the module would; linger.txt makes it run 1500 ms before it records and ends.
// The record is written under another name and renamed, so that a reader never sees half of it.
#include <windows.h>

static void Append(char* out, int capacity, const char* text)
{
    int used = lstrlenA(out);
    int n = lstrlenA(text);
    if (used + n < capacity)
        lstrcpyA(out + used, text);
}

// The entries of folder (with its final backslash) other than ".", ".." and the file named self,
// separated by "|".
static void Neighbours(const char* folder, const char* self, char* out, int capacity)
{
    char pattern[MAX_PATH + 8];
    WIN32_FIND_DATAA entry;
    HANDLE find;
    out[0] = '\0';
    wsprintfA(pattern, "%s*", folder);
    find = FindFirstFileA(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (lstrcmpA(entry.cFileName, ".") == 0 || lstrcmpA(entry.cFileName, "..") == 0 ||
            lstrcmpiA(entry.cFileName, self) == 0)
            continue;
        if (out[0] != '\0')
            Append(out, capacity, "|");
        Append(out, capacity, entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show)
{
    DWORD started = GetTickCount();
    char image[MAX_PATH];
    char folder[MAX_PATH];
    char records[MAX_PATH];
    char path[MAX_PATH + 32];
    char target[MAX_PATH + 32];
    char current[MAX_PATH];
    char number[64];
    static char neighbours[2048];
    static char record[8192];
    DWORD replaced = 0;
    DWORD n = GetModuleFileNameA(NULL, image, MAX_PATH);
    DWORD r;
    (void)instance;
    (void)previous;
    (void)arguments;
    (void)show;
    if (n == 0 || n >= MAX_PATH)
        return 3;
    lstrcpyA(folder, image);
    while (n > 0 && folder[n - 1] != '\\')
        --n;
    folder[n] = '\0';
    Neighbours(folder, image + n, neighbours, sizeof neighbours);

    r = GetEnvironmentVariableA("ZEPTAL_TOOL_RECORD", records, MAX_PATH - 1);
    if (r == 0 || r >= MAX_PATH - 1)
        lstrcpyA(records, folder);
    else if (records[r - 1] != '\\')
        lstrcpyA(records + r, "\\");

    wsprintfA(path, "%sreplacement.bin", records);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        wsprintfA(target, "%sZEPTAL.DLL", records);
        replaced = CopyFileA(path, target, FALSE) ? 1 : 1000000 + GetLastError();
    }
    wsprintfA(path, "%slinger.txt", records);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        Sleep(1500);

    current[0] = '\0';
    GetCurrentDirectoryA(MAX_PATH, current);
    record[0] = '\0';
    Append(record, sizeof record, "command=");
    Append(record, sizeof record, GetCommandLineA());
    Append(record, sizeof record, "\r\ncurrent=");
    Append(record, sizeof record, current);
    Append(record, sizeof record, "\r\nimage=");
    Append(record, sizeof record, image);
    Append(record, sizeof record, "\r\nneighbours=");
    Append(record, sizeof record, neighbours);
    wsprintfA(number, "\r\nstarted=%lu", started);
    Append(record, sizeof record, number);
    wsprintfA(number, "\r\nreplaced=%lu", replaced);
    Append(record, sizeof record, number);
    wsprintfA(number, "\r\nended=%lu\r\n", GetTickCount());
    Append(record, sizeof record, number);

    wsprintfA(path, "%stool-record.tmp", records);
    wsprintfA(target, "%stool-record.txt", records);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, record, (DWORD)lstrlenA(record), &written, NULL);
    CloseHandle(file);
    return MoveFileA(path, target) ? 0 : 2;
}
