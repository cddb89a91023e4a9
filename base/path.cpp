#include "base/path.h"

#include <string.h>

bool JoinPath(char* out, const char* folder, int length, const char* tail) {
    size_t tailLength = strlen(tail);
    if (length < 0 || (size_t)length + tailLength >= MAX_PATH) return false;
    if (out != folder) memmove(out, folder, (size_t)length);
    memcpy(out + length, tail, tailLength + 1);
    return true;
}

const char* LastBackslash(const char* path) {
    const char* last = NULL;
    for (const char* p = path; *p != '\0'; p = CharNextA(p))
        if (*p == '\\') last = p;
    return last;
}

char* LastBackslash(char* path) {
    return const_cast<char*>(LastBackslash(static_cast<const char*>(path)));
}
