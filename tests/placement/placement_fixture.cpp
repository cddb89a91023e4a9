#include "tests/placement/placement_fixture.h"

#include <string.h>

#include "shell/shell.h"

const ExpectedPayload kExpectedPayloads[12] = {
    {114, "USRDOC", "ZEPTAL User Guide.pdf", true, false},
    {116, "ADVDOC", "ZEPTAL for Advanced Users.pdf", true, false},
    {118, "HSTDOC", "ZEPTAL History.pdf", true, false},
    {111, "CONLIST", "List of Simulator Controls.pdf", true, false},
    {120, "GLOBALSIGN", "GlobalSign Root.exe", true, true},
    {121, "SCRDOC1", "ZEPTAL Script Library.pdf", true, false},
    {122, "SCRDOC2", "ZEPTAL Script Plug-Ins.pdf", true, false},
    {123, "SCRDOC3", "Script Engine License.pdf", true, false},
    {126, "SCRDOC4", "Script Plugins for Cockpit Devices.pdf", true, false},
    {127, "SCRDOC5", "Script File System.pdf", false, false},
    {124, "SCRZIP1", "Example script plugins.zip", true, false},
    {125, "TUTDOC", "ZEPTAL Beginners Tutorial.pdf", true, false},
};

StageFixture::StageFixture(const std::string& folder, int row) {
    ResetInstallLog();
    ResetInstallRun();
    silentMode = false;
    diagnosticMode = false;
    appInstance = GetModuleHandleA(NULL);
    installRun.isWindows6OrLater = QueryIsWindows6OrLater();
    installRun.fixedFileTime = MakeFixedFileTime();
    REQUIRE(folder.size() < sizeof installRun.workingPath);
    memcpy(installRun.workingPath, folder.c_str(), folder.size() + 1);
    SetCurrentDirectoryA(folder.c_str());
    memset(&target, 0, sizeof target);
    BeginTarget(target, row);
}

std::string StageFixture::Log() { return std::string(installLog.text, (size_t)installLog.length); }

std::string VersionFixture(const std::string& name) {
    return JoinPath(PathFromEnvironment("ZEPTAL_VERSION_FIXTURES"), name + ".dll");
}

std::string PayloadFile(const std::string& fileName) {
    bool ok = false;
    std::string bytes = ReadFileBytes(JoinPath(PathFromEnvironment("ZEPTAL_PAYLOAD_FILES"), fileName), &ok);
    REQUIRE_MESSAGE(ok, "payload file ", fileName, " cannot be read");
    return bytes;
}

FileTimes TimesOf(const std::string& path) {
    FileTimes times;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return times;
    auto value = [](const FILETIME& t) { return (ULONGLONG)t.dwHighDateTime << 32 | t.dwLowDateTime; };
    times.ok = true;
    times.created = value(data.ftCreationTime);
    times.accessed = value(data.ftLastAccessTime);
    times.written = value(data.ftLastWriteTime);
    return times;
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool SetAttributes(const std::string& path, DWORD attributes) {
    return SetFileAttributesA(path.c_str(), attributes) != 0;
}

void CheckPayloadFile(const std::string& path, const std::string& bytes) {
    CAPTURE(path);
    FileTimes times = TimesOf(path);
    REQUIRE(times.ok);
    // Wine keeps no creation time of its own and reports the last-write time instead; the two
    // are the same here, so Windows' expectation holds on both.
    CHECK(times.created == kFixedFileTime);
    CHECK(times.accessed == kFixedFileTime);
    CHECK(times.written == kFixedFileTime);
    bool ok = false;
    std::string found = ReadFileBytes(path, &ok);
    CHECK(ok);
    CHECK(found.size() == bytes.size());
    CHECK_MESSAGE(found == bytes, "the file's bytes differ from the payload");
}

// ---- module placement ---------------------------------------------------------------------------

void PutStale(const std::string& path, const std::string& bytes, DWORD attributes) {
    REQUIRE(WriteFileBytes(path, bytes));
    FILETIME old = {0x5A5A0000, 0x01C9F000};
    HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
    REQUIRE(f != INVALID_HANDLE_VALUE);
    SetFileTime(f, &old, &old, &old);
    CloseHandle(f);
    if (attributes != FILE_ATTRIBUTE_NORMAL) REQUIRE(SetAttributes(path, attributes));
}

Snapshot::Snapshot(const std::string& p) : path(p), attributes(AttributesOf(p)) {
    bytes = ReadFileBytes(p);
    times = TimesOf(p);
}

void Snapshot::CheckUnchanged() const {
    CAPTURE(path);
    CHECK(AttributesOf(path) == attributes);
    CHECK(TimesOf(path).written == times.written);
    CHECK(ReadFileBytes(path) == bytes);
}

// ---- documents --------------------------------------------------------------------------------

const char kNotCarried[] = "Script File System.pdf";

void CheckEveryPayload(const std::string& modules, const std::string& documents, const std::vector<std::string>& skip) {
    for (const ExpectedPayload& row : kExpectedPayloads) {
        if (!row.carried) continue;
        bool skipped = false;
        for (const std::string& s : skip) skipped = skipped || s == row.fileName;
        if (skipped) continue;
        std::string path = JoinPath(row.inModules || documents.empty() ? modules : documents, row.fileName);
        CheckPayloadFile(path, PayloadFile(row.fileName));
        CHECK((AttributesOf(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) == 0);
    }
}
