// A Modules folder on a small file system that runs full during the write (a tmpfs mounted by the
// test: WriteFile fails part-way with ERROR_DISK_FULL for real). What stood there stays whole, and
// nothing partial is left behind or reported as written.
#include <string.h>

#include <algorithm>

#include "tests/placement/safety_fixture.h"
#include "tests/support/box_hook.h"

namespace {

using namespace expected;

// A simulator folder on a small disk with `freeBytes` left: <disk>\Sim\Modules.
struct FullInstallation {
    ScratchFolder scratch;
    std::string disk, sim, modules, module;
    SmallDisk small;
    // The members are built in declaration order, so disk exists before small mounts onto it. The
    // disk gets 64 KiB more than freeBytes, to leave room for the folders and the old module.
    FullInstallation(const char* tag, DWORD freeBytes, const std::string& oldModule)
        : scratch(tag), disk(scratch.Make("disk")), sim(JoinPath(disk, "Sim")),
          modules(JoinPath(sim, "Modules")), module(JoinPath(modules, "ZEPTAL.DLL")),
          small(disk, scratch.Path(), freeBytes + 64 * 1024) {
        REQUIRE(MakeFolders(modules));
        if (!oldModule.empty()) PutStale(module, oldModule);
        // What is left once the folders and the old module stand: about freeBytes.
        ULONGLONG free = small.FreeBytes();
        // Guards the unsigned subtraction below. For example, with 60000 bytes free and freeBytes
        // 4096, the filler is 55904 bytes.
        REQUIRE(free > freeBytes);
        REQUIRE(WriteFileBytes(JoinPath(disk, "filler2"), std::string((size_t)(free - freeBytes), 'g')));
    }
};

}  // namespace

TEST_CASE("the module on a full disk: the old module stays byte for byte, report 6 with the disk-full text") {
    const std::string oldModule = ReadFileBytes(VersionFixture("pv-3_98"));
    REQUIRE(!oldModule.empty());
    const std::string payload = PayloadFile("ZEPTAL.DLL");
    FullInstallation inst("full-module", 4096, oldModule);
    // The payload needs more than twice the free space, so its write cannot finish.
    REQUIRE(payload.size() > 2 * 4096);
    Snapshot old(inst.module);
    StageFixture stage(inst.sim);
    BoxHook hook("ok");

    CHECK(PlaceModule(stage.target) == PlacementResult::Failed);

    // The probe reads the old module as version 3.980, then the placement fails with the disk-full
    // code.
    CHECK_BYTES(StageFixture::Log(), Probe(inst.sim, "3.980") + PlaceFailed(inst.sim, ERROR_DISK_FULL));
    // Exactly one box is shown, for report FS9 with the disk-full code.
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_DISK_FULL)});
    CHECK(ReportExitCode() == 6);
    old.CheckUnchanged();
    // Only the old module remains: no partial or temporary copy beside it.
    CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"ZEPTAL.DLL"});
}

TEST_CASE("the documents on a full disk: each one whole and logged as installed, or absent and logged as failed") {
    // Three 4096-byte units leave room for some documents but not all.
    FullInstallation inst("full-docs", 3 * 4096, "");
    const std::string documents = JoinPath(inst.modules, "ZEPTAL Documents");
    StageFixture stage(inst.sim);

    InstallDocuments(stage.target);

    const std::string log = StageFixture::Log();
    int installed = 0, failed = 0;
    for (const char* file : kPayloadFiles) {
        std::string name = file;
        CAPTURE(name);
        // The tool is written directly in Modules; every other file goes into the documents
        // folder.
        bool inModules = name == "GlobalSign Root.exe";
        std::string path = JoinPath(inModules ? inst.modules : documents, name);
        std::string okay = "   Installed \"" + name + "\" okay\r\n";
        std::string refused = "Failed to install \"" + name + "\"\r\n   " + ErrorReported(ERROR_DISK_FULL);
        // Each file is judged by its log line: if installed, it must be whole; otherwise the
        // failure line must be logged and the file must be absent.
        if (log.find(okay) != std::string::npos) {
            ++installed;
            CheckPayloadFile(path, PayloadFile(name));
        } else {
            ++failed;
            CHECK(log.find(refused) != std::string::npos);
            CHECK_FALSE(PathExists(path));
        }
    }
    // The disk leaves room for some and not for others.
    CHECK(installed > 0);
    CHECK(failed > 0);
    // No partial or temporary file anywhere.
    std::vector<std::string> expectedNames;
    for (const char* file : kPayloadFiles)
        if (std::string(file) != "GlobalSign Root.exe") expectedNames.push_back(file);
    // Every entry found must be one of the payload names, so a leftover partial or temporary name
    // fails here.
    for (const std::string& entry : FolderEntries(documents))
        CHECK_MESSAGE(std::find(expectedNames.begin(), expectedNames.end(), entry) != expectedNames.end(), entry);
    for (const std::string& entry : FolderEntries(inst.modules))
        CHECK_MESSAGE((entry == "ZEPTAL Documents" || entry == "GlobalSign Root.exe"), entry);
}

TEST_CASE("the log file on a full disk: not written, and a log of an earlier run stays as it was") {
    FullInstallation inst("full-log", 4096, "");
    const std::string logFile = JoinPath(inst.modules, "ZEPTAL Install.log");
    SUBCASE("no earlier log") {
        StageFixture stage(inst.sim);
        // 400 lines of about 50 characters come to roughly 20000 bytes, far beyond the 4096 free.
        for (int i = 0; i < 400; ++i) AppendLog("line %d of a long run that does not fit the disk\r\n", i);
        CHECK_FALSE(WriteLogFile(logFile.c_str()));
        CHECK(FolderEntries(inst.modules).empty());
    }
    SUBCASE("an earlier log") {
        REQUIRE(WriteFileBytes(logFile, "the log of an earlier run\r\n"));
        Snapshot earlier(logFile);
        StageFixture stage(inst.sim);
        for (int i = 0; i < 400; ++i) AppendLog("line %d of a long run that does not fit the disk\r\n", i);
        CHECK_FALSE(WriteLogFile(logFile.c_str()));
        earlier.CheckUnchanged();
        // The earlier log stays the only entry, with no partial replacement beside it.
        CHECK(FolderEntries(inst.modules) == std::vector<std::string>{"ZEPTAL Install.log"});
    }
}

TEST_CASE("a whole run onto a full disk: the old module whole, report 6, no partial log file") {
    const std::string oldModule = ReadFileBytes(VersionFixture("pv-3_98"));
    FullInstallation inst("full-run", 4096, oldModule);
    Snapshot old(inst.module);
    InProcessRun run;
    // Registering the simulator under HKEY_LOCAL_MACHINE lets the whole run find the folder on the
    // small disk.
    REQUIRE(RegisterSimulator(HKEY_LOCAL_MACHINE, 1, inst.sim));
    BoxHook hook("ok");

    RunInstall();

    CHECK(InProcessRun::Log().find(Probe(inst.sim, "3.980") + PlaceFailed(inst.sim, ERROR_DISK_FULL) +
                                   Completion(false)) != std::string::npos);
    CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_DISK_FULL)});
    CHECK(ReportExitCode() == 6);
    old.CheckUnchanged();
    // The log file holds the whole log, or is not there at all.
    const std::string logFile = JoinPath(inst.modules, "ZEPTAL Install.log");
    // If the log file exists, it must hold the entire run's log.
    if (PathExists(logFile)) CHECK_BYTES(ReadFileBytes(logFile), InProcessRun::Log());
    for (const std::string& entry : FolderEntries(inst.modules))
        CHECK_MESSAGE((entry == "ZEPTAL.DLL" || entry == "ZEPTAL Install.log"), entry);
}

TEST_CASE("a document whose path does not fit: the failure line with error 206, and its old copy stays") {
    ScratchFolder scratch("long");
    // <folder>\Modules\ZEPTAL Documents\ and the longest payload name run past 259 characters;
    // the shorter names and every path directly in Modules still fit.
    const std::string longest = "Script Plugins for Cockpit Devices.pdf";
    // 259 - 26 - 38 + 1 = 196, where 26 is "\Modules\ZEPTAL Documents\" and 38 is the longest
    // name. That name's full path is then 196 + 26 + 38 = 260 characters, one past 259.
    const size_t folderLength = 259 - 26 - longest.size() + 1;
    REQUIRE(scratch.Path().size() + 2 < folderLength);
    // The run of 'a's fills the remainder after the scratch path and its backslash, leaving at
    // least two characters for the name.
    const std::string sim = scratch.Make(std::string(folderLength - scratch.Path().size() - 1, 'a'));
    REQUIRE(sim.size() == folderLength);
    const std::string modules = sim + "\\Modules";
    REQUIRE(MakeFolders(modules));
    PutStale(JoinPath(modules, longest), "an old copy of the longest document");
    Snapshot oldCopy(JoinPath(modules, longest));
    StageFixture stage(sim);

    InstallDocuments(stage.target);

    // Only the longest document fails, with error 206 (ERROR_FILENAME_EXCED_RANGE).
    CHECK_BYTES(StageFixture::Log(), kFolderCreated + DocumentRows({{longest, ERROR_FILENAME_EXCED_RANGE}}));
    // The old copy directly in Modules is not deleted when its new copy could not be written.
    oldCopy.CheckUnchanged();
    // Every other payload is in place; the longest one is excluded from the check.
    CheckEveryPayload(modules, modules + "\\ZEPTAL Documents", {longest});
}
