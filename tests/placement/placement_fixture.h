// What the placement tests share: the run state as the driver sets it up before the stages of one
// installation, the fixtures handed over by the build, file times and attributes, and the payload
// table. The lines and boxes the stages write are composed by tests/support/expected_log.h.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/install_run.h"
#include "placement/placement.h"
#include "shell/shell.h"
#include "tests/support/expected_log.h"
#include "tests/support/zeptal_doctest.h"

// 2012-02-10 03:19:39 UTC in 100-nanosecond units since 1601: every payload file's three times.
constexpr ULONGLONG kFixedFileTime = 129733175790000000ULL;
constexpr PackedVersion kInstallerPacked = 0x39990000;

// The state RunInstall has made when it starts the stages of one installation: empty log, exit
// code 0, not silent, the fixed file time, this executable's resources as the payloads, and a
// target for `row` whose folder is `folder` (it also becomes the current folder, as in the run).
struct StageFixture {
    InstallTarget target;
    explicit StageFixture(const std::string& folder, int row = 1);
    // The install log as it stands.
    static std::string Log();
};

// Where the build put things.
std::string VersionFixture(const std::string& name);     // versions\<name>.dll
std::string PayloadFile(const std::string& fileName);     // bytes of a payload file as built

struct FileTimes {
    bool ok = false;
    ULONGLONG created = 0, accessed = 0, written = 0;
};
// Read without opening the file's data, so that reading does not move the last-access time.
FileTimes TimesOf(const std::string& path);
DWORD AttributesOf(const std::string& path);
bool SetAttributes(const std::string& path, DWORD attributes);

// Checks that path holds exactly bytes and carries the fixed file time in all three times. The
// times are read first: reading the data may move the last-access time.
void CheckPayloadFile(const std::string& path, const std::string& bytes);

// ---- module placement ---------------------------------------------------------------------------
// A stale file with an old time of its own (2009), and the given attributes.
void PutStale(const std::string& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// Bytes, last-write time and attributes of a file that must stay as it was.
struct Snapshot {
    std::string path, bytes;
    FileTimes times;
    DWORD attributes;
    explicit Snapshot(const std::string& p);
    void CheckUnchanged() const;
};

// The payload rows as the installer must carry them, in table order.
struct ExpectedPayload {
    int id;
    const char* type;
    const char* fileName;
    bool carried;    // false: the executable holds no resource for it
    bool inModules;  // true: always written directly into Modules
};
extern const ExpectedPayload kExpectedPayloads[12];

// ---- documents --------------------------------------------------------------------------------
extern const char kNotCarried[];   // "Script File System.pdf": row 10, no resource
// Every carried payload at its place (documents == "": all directly in modules), byte-equal, with
// the fixed file time, neither read-only nor hidden; except the names in `skip`.
void CheckEveryPayload(const std::string& modules, const std::string& documents,
                       const std::vector<std::string>& skip = {});
