/* The floor of the benchmark: a plain Windows program that copies the payload files into an
   installation, as the installers write them, and nothing else.
     plain_copy.exe <payload folder> <installation folder> <file>...
   ZEPTAL.DLL and "GlobalSign Root.exe" go into Modules, every other file into
   Modules\ZEPTAL Documents; "GlobalSign Root.exe" is deleted again at the end, as the installer
   does after a good signature check. Exit code: the number of files that could not be copied. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int Copy(const char* from, const char* folder, const char* name) {
    char source[MAX_PATH], target[MAX_PATH];
    snprintf(source, sizeof source, "%s\\%s", from, name);
    snprintf(target, sizeof target, "%s\\%s", folder, name);
    return CopyFileA(source, target, FALSE) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    char modules[MAX_PATH], documents[MAX_PATH], rootFix[MAX_PATH];
    snprintf(modules, sizeof modules, "%s\\Modules", argv[2]);
    snprintf(documents, sizeof documents, "%s\\ZEPTAL Documents", modules);
    snprintf(rootFix, sizeof rootFix, "%s\\GlobalSign Root.exe", modules);
    CreateDirectoryA(modules, NULL);
    CreateDirectoryA(documents, NULL);
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        int toModules = strcmp(argv[i], "ZEPTAL.DLL") == 0 || strcmp(argv[i], "GlobalSign Root.exe") == 0;
        failed += Copy(argv[1], toModules ? modules : documents, argv[i]);
    }
    DeleteFileA(rootFix);
    return failed;
}
