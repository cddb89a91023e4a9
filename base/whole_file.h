// Files below a folder that other users may write: written whole or not at all, and never
// through a link. A name that is a link (a reparse point) or a second name of a file (a hard
// link) is replaced or removed as a name; the file behind it is never opened for writing,
// truncated, deleted or changed in its attributes.
#pragma once
#include <windows.h>

// The error code of a name that is refused because it is a link to elsewhere
// (ERROR_STOPPED_ON_SYMLINK: "The create operation stopped after reaching a symbolic link.").
const DWORD kLinkRefused = 681;

// What stands at a name, looked at without following it.
struct NameInfo {
    DWORD attributes;   // INVALID_FILE_ATTRIBUTES when nothing is there
    DWORD links;        // names of the file (2 and more: a hard link); 0 when unknown
};
NameInfo InspectName(const char* path);
// A reparse point (junction, symbolic link) or one of several names of a file.
bool IsLinkOrAlias(const NameInfo& name);

// Attributes as found (INVALID_FILE_ATTRIBUTES when absent). Read-only and hidden are cleared,
// all other bits kept, but only on a plain name: the attributes behind a link or a second name
// belong to a file elsewhere.
DWORD ClearReadOnlyHidden(const char* path);

// Deletes the file name path; a link or a second name goes as a name, the file behind it stays.
// 0 when the name is gone (also when it was not there), else the system's error code.
DWORD RemoveName(const char* path);

// Opens path as a real folder, not a link, with the given access, sharing reading and writing but
// not deletion: while the handle is held the folder cannot be renamed or replaced. 0 with the
// handle in *folder; kLinkRefused for a link, ERROR_DIRECTORY for a file, else the system's code.
DWORD OpenRealFolder(const char* path, DWORD access, HANDLE* folder);

struct WholeFileOptions {
    const FILETIME* fileTime;   // creation, last-access and last-write time; NULL keeps the system's
    // Called with the new file's handle before it takes its name (for instance to set its
    // security descriptor); a nonzero error code abandons the write.
    DWORD (*prepare)(HANDLE file, void* context);
    void* context;
};

// Writes size bytes as the file path, in one write straight from data, into a new file beside
// it that then takes the name, replacing what stood there. Returns 0, or the system's error code
// with the old file (if any) as it was and no new file left. An existing plain file that this
// process may not write (read-only, locked, in use) is refused as its creation in place would be.
// A write that reports success without writing anything fails with ERROR_WRITE_FAULT. Where the folder
// takes no new file but the old plain file may be written, that file is rewritten in place and,
// on a failure, given back its old bytes.
DWORD WriteWholeFile(const char* path, const void* data, DWORD size, const WholeFileOptions* options);
