// What only an unprivileged user meets for real: a read-only module, a read-only Modules folder, a
// read-only copy in the documents folder, a Modules folder that refuses new folders. Run by
// run-unprivileged.sh as "nobody" against the root-owned fixtures it prepares (listed there).
#include "tests/placement/placement_fixture.h"

#include <stdlib.h>
#include <string.h>

#include "tests/support/box_hook.h"

using namespace expected;

namespace {

// A simulator folder prepared by run-unprivileged.sh.
struct Prepared {
    std::string sim, modules, module, documents;
    explicit Prepared(const char* name) {
        sim = JoinPath(PathFromEnvironment("ZEPTAL_UNPRIVILEGED_ROOT"), name);
        modules = JoinPath(sim, "Modules");
        module = JoinPath(modules, "ZEPTAL.DLL");
        documents = JoinPath(modules, "ZEPTAL Documents");
        REQUIRE_MESSAGE(FolderExists(modules), "no fixture ", sim, ": run through run-unprivileged.sh");
    }
};

// The refusals these tests rely on, checked before they are used.
void RequireRefused(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD error = GetLastError();
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    REQUIRE_MESSAGE(f == INVALID_HANDLE_VALUE, path, " is writable: this run is not unprivileged");
    REQUIRE(error == ERROR_ACCESS_DENIED);
}

}  // namespace

TEST_CASE("creation refused: error 5, and the suffix tells what was read-only as found") {
    struct Row {
        const char* fixture;
        bool moduleThere;
        const char* suffix;
    };
    const Row rows[] = {
        {"module-readonly", true, kOldModuleReadOnly},
        {"module-locked", true, ""},                                   // refused, yet not read-only
        {"modules-readonly", false, kModulesReadOnly},
        {"both-readonly", true, kOldModuleReadOnly},     // the old DLL's rule wins
    };
    std::string oldModule = ReadFileBytes(VersionFixture("pv-3_98"));
    REQUIRE(!oldModule.empty());
    REQUIRE(!SystemMessage(ERROR_ACCESS_DENIED).empty());
    for (const Row& row : rows) {
        std::string fixture = row.fixture;
        CAPTURE(fixture);
        Prepared inst(row.fixture);
        RequireRefused(inst.module);
        FileTimes before = TimesOf(inst.module);
        StageFixture stage(inst.sim);
        strcpy(stage.target.modulePath, "unchanged");
        BoxHook hook("ok");

        CHECK(PlaceModule(stage.target) == PlacementResult::Failed);

        CHECK(hook.Failure() == "");
        CHECK(hook.Records() == std::vector<RobotRecord>{PlaceFailedReport("FS9", ERROR_ACCESS_DENIED, row.suffix)});
        CHECK(ReportExitCode() == 6);
        CHECK_BYTES(StageFixture::Log(), ProbeLines(inst.module, row.moduleThere ? "3.980" : nullptr) +
                                             PlaceFailedLines(inst.module, ERROR_ACCESS_DENIED));
        CHECK_BYTES(std::string(stage.target.modulePath), "unchanged");
        if (row.moduleThere) {
            CHECK(ReadFileBytes(inst.module) == oldModule);
            CHECK(TimesOf(inst.module).written == before.written);
        } else {
            CHECK_FALSE(PathExists(inst.module));
        }
    }
}

TEST_CASE("a read-only copy inside the documents folder: error 5 for that row, the others written") {
    Prepared inst("docs-readonly-copy");
    std::string copy = JoinPath(inst.documents, "ZEPTAL History.pdf");
    RequireRefused(copy);
    Snapshot readOnly(copy);
    StageFixture stage(inst.sim);

    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), kFolderExists + DocumentRows({{"ZEPTAL History.pdf", ERROR_ACCESS_DENIED}}));
    readOnly.CheckUnchanged();
    CheckEveryPayload(inst.modules, inst.documents, {"ZEPTAL History.pdf"});
    CHECK(ReportExitCode() == 0);
}

TEST_CASE("Modules refuses new folders: the error line, then every payload overwritten directly in Modules") {
    Prepared inst("docs-no-folder");
    RequireRefused(inst.documents + "-probe");
    Snapshot notCarried(JoinPath(inst.modules, kNotCarried));
    StageFixture stage(inst.sim);

    InstallDocuments(stage.target);

    CHECK_BYTES(StageFixture::Log(), FolderFailed(ERROR_ACCESS_DENIED) + DocumentRows());
    CHECK_FALSE(PathExists(inst.documents));
    CheckEveryPayload(inst.modules, "");
    notCarried.CheckUnchanged();
    CHECK(ReportExitCode() == 0);
}
