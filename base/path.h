// Paths are built in MAX_PATH buffers; a path that would not fit is never cut short.
#pragma once
#include <windows.h>

// out := the first length characters of folder followed by tail. False, with out unchanged,
// when that would not fit MAX_PATH bytes. out may be folder itself.
bool JoinPath(char* out, const char* folder, int length, const char* tail);

// The last backslash of path, stepping by characters of the ANSI code page, so that the second
// byte of a double-byte character is never taken for one; NULL when there is none.
char* LastBackslash(char* path);
const char* LastBackslash(const char* path);
