// What the tests of writes below a Users-writable Modules folder share: links and small file
// systems made on the Unix side, and whole install runs in this process.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "tests/placement/placement_fixture.h"
#include "tests/support/in_process_run.h"

// A second name (hard link) or a symbolic link to a folder, made on the Unix side: Wine shows the
// first with nNumberOfLinks 2, the second as FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY.
void MakeHardLink(const std::string& existing, const std::string& link, const std::string& work);
void MakeFolderLink(const std::string& folder, const std::string& link, const std::string& work);
DWORD LinkCount(const std::string& path);

// Everything below a folder, as relative names with their bytes ("" for a folder), to show that a
// folder outside the installation is left exactly as it was.
std::string TreeContents(const std::string& folder);

// A small tmpfs file system mounted on `folder` (needs root, as CI runs), filled up to about
// `freeBytes` free bytes by a filler file; unmounted at scope end.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, const std::string& work, DWORD freeBytes);
    ~SmallDisk();
    ULONGLONG FreeBytes() const;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

private:
    std::string folder_, work_, unixFolder_;
};
