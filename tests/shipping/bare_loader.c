/* The careless way of loading: LoadLibraryA of each name given on the command line, by its bare
   name. The safe-loading test runs it beside the planted copies to show that they are found by
   such a load, and so that a run which records none of them proves something. Exit code: the
   number of names that could be loaded. */
#include <windows.h>

int main(int argc, char** argv) {
    int loaded = 0;
    for (int i = 1; i < argc; ++i)
        if (LoadLibraryA(argv[i])) ++loaded;
    return loaded;
}
