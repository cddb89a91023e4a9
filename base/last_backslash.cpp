// Kept apart from the path joiner: stepping by characters takes USER32, and code that only joins
// paths (LoadSystemLibrary among it) must not bring USER32 into a program that links it.
#include "base/path.h"

const char* LastBackslash(const char* path) {
    const char* last = NULL;
    for (const char* p = path; *p != '\0'; p = CharNextA(p))
        if (*p == '\\') last = p;
    return last;
}

char* LastBackslash(char* path) {
    return const_cast<char*>(LastBackslash(static_cast<const char*>(path)));
}
