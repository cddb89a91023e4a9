#include "base/path.h"

#include <string.h>

bool JoinPath(char* out, const char* folder, int length, const char* tail) {
    size_t tailLength = strlen(tail);
    if (length < 0 || (size_t)length + tailLength >= MAX_PATH) return false;
    if (out != folder) memmove(out, folder, (size_t)length);
    memcpy(out + length, tail, tailLength + 1);
    return true;
}
