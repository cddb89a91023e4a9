// The careless way of loading a library: LoadLibraryA by its bare name, for each name on the
// command line; with --restricted, only after the installer's own RestrictDllSearch(). The
// safe-loading test runs it beside planted copies of system libraries: without the restriction
// it must pick them up (so a run that records none proves something), with it none of them.
// Exit code: how many of the names could be loaded.
#include <windows.h>
#include <string.h>

#include "base/system_library.h"

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--restricted") == 0) {
        RestrictDllSearch();
        first = 2;
    }
    int loaded = 0;
    for (int i = first; i < argc; ++i)
        if (LoadLibraryA(argv[i])) ++loaded;
    return loaded;
}
