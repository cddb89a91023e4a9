// A folder of the installer's own for a program that it starts with its own rights: new, uniquely
// named, writable only by Administrators and SYSTEM. Nothing that a user left anywhere lies in it,
// so a program started from it, with it as its current folder, loads no library of theirs.
#pragma once
#include <windows.h>

// The folder's access: a protected DACL (nothing inherited from above) that gives
// BUILTIN\Administrators and SYSTEM full control, inherited by every file and folder inside.
extern const char kPrivateFolderAccess[];

// Creates such a folder below <Windows folder>\Temp and puts its path (no final backslash) into
// folder (MAX_PATH bytes). A name that is taken already, by a folder, a file or a link, is never
// used: the next name is tried. 0, or the error of the step that failed.
DWORD MakePrivateFolder(char* folder);
