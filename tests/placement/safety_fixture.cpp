#include "tests/placement/safety_fixture.h"

#include <algorithm>

#include "tests/shipping/wine_unix.h"

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

void RunOrFail(const std::string& script, const std::string& work) {
    std::string printed;
    REQUIRE_MESSAGE(RunUnixShell(script, work, &printed), "cannot run: ", script);
    REQUIRE_MESSAGE(printed.empty(), script, " said: ", printed);
}

void Collect(const std::string& folder, const std::string& prefix, std::string* out) {
    for (const std::string& name : FolderEntries(folder)) {
        std::string path = JoinPath(folder, name);
        *out += prefix + name;
        if (FolderExists(path)) {
            *out += "\\\n";
            Collect(path, prefix + name + "\\", out);
        } else {
            *out += " = " + ReadFileBytes(path) + "\n";
        }
    }
}

}  // namespace

void MakeHardLink(const std::string& existing, const std::string& link, const std::string& work) {
    RunOrFail("ln " + Quoted(UnixPath(existing)) + " " + Quoted(UnixPath(link)), work);
    REQUIRE(LinkCount(link) == 2);
}

void MakeFolderLink(const std::string& folder, const std::string& link, const std::string& work) {
    RunOrFail("ln -s " + Quoted(UnixPath(folder)) + " " + Quoted(UnixPath(link)), work);
    DWORD attributes = GetFileAttributesA(link.c_str());
    REQUIRE_MESSAGE((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)),
                    link, " does not show as a reparse point (attributes ", attributes, ")");
}

DWORD LinkCount(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok ? info.nNumberOfLinks : 0;
}

std::string TreeContents(const std::string& folder) {
    std::string out;
    Collect(folder, "", &out);
    return out;
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& work, DWORD freeBytes)
    : folder_(folder), work_(work), unixFolder_(UnixPath(folder)) {
    REQUIRE(!unixFolder_.empty());
    std::string printed;
    REQUIRE(RunUnixShell("mount -t tmpfs -o size=1m,mode=0777 tmpfs " + Quoted(unixFolder_), work_, &printed));
    REQUIRE_MESSAGE(printed.empty(), "mounting a small file system needs root (CI runs as root): ", printed);
    ULONGLONG free = FreeBytes();
    REQUIRE(free > freeBytes);
    std::string filler(static_cast<size_t>(free - freeBytes), 'f');
    REQUIRE(WriteFileBytes(JoinPath(folder_, "filler"), filler));
}

SmallDisk::~SmallDisk() {
    std::string printed;
    RunUnixShell("umount -l " + Quoted(unixFolder_), work_, &printed);
}

ULONGLONG SmallDisk::FreeBytes() const {
    ULARGE_INTEGER available = {}, total = {}, free = {};
    GetDiskFreeSpaceExA((folder_ + "\\").c_str(), &available, &total, &free);
    return available.QuadPart;
}
